#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "core/env.hpp"
#include "core/text.hpp"

using namespace qv;

TEST(Env, HomeExpansionAndDisplay) {
  EXPECT_EQ(expand_home("~/.codex", "/home/u"), "/home/u/.codex");
  EXPECT_EQ(expand_home("~//\\x", "/home/u"), "/home/u/x");
  EXPECT_EQ(expand_home("~", "/home/u"), "/home/u");
  EXPECT_EQ(expand_home("~/.codex", ""), "~/.codex");
  EXPECT_EQ(expand_home("/abs", "/home/u"), "/abs");
  EXPECT_EQ(home_display("/home/u/.codex/config.toml", "/home/u"), "~/.codex/config.toml");
  EXPECT_EQ(home_display("C:\\Users\\u\\.codex\\x", "C:\\Users\\u"), "~/.codex/x");
  EXPECT_EQ(home_display("/home/user2/x", "/home/u"), "/home/user2/x");
  EXPECT_EQ(home_display("/etc/x", "/home/u"), "/etc/x");
}

TEST(AppPaths, EachPlatformConvention) {
  Env env;
  env.home = "/h";
  env.vars = {{"APPDATA", "C:\\R"}, {"LOCALAPPDATA", "C:\\L"}};
  auto linux_paths = resolve_app_paths(Platform::linux, env, "/opt/q");
  EXPECT_EQ(linux_paths.config_dir, "/h/.config/com.quillmarsh.vidodivazu");
  EXPECT_EQ(linux_paths.cache_dir, "/h/.cache/com.quillmarsh.vidodivazu");
  EXPECT_EQ(linux_paths.log_dir, "/h/.local/share/com.quillmarsh.vidodivazu/logs");
  EXPECT_EQ(linux_paths.resource_dir, "/opt/q");

  env.vars["XDG_CONFIG_HOME"] = "/x/cfg";
  env.vars["XDG_CACHE_HOME"] = "relative/ignored";
  auto xdg = resolve_app_paths(Platform::linux, env, "");
  EXPECT_EQ(xdg.config_dir, "/x/cfg/com.quillmarsh.vidodivazu");
  EXPECT_EQ(xdg.cache_dir, "/h/.cache/com.quillmarsh.vidodivazu");

  auto mac = resolve_app_paths(Platform::macos, env, "");
  EXPECT_EQ(mac.config_dir, "/h/Library/Application Support/com.quillmarsh.vidodivazu");
  EXPECT_EQ(mac.log_dir, "/h/Library/Logs/com.quillmarsh.vidodivazu");

  Env no_home;
  auto unknown = resolve_app_paths(Platform::linux, no_home, "");
  EXPECT_EQ(unknown.config_dir, "");
  EXPECT_EQ(unknown.log_dir, "");
}

TEST(Text, Utf8Handling) {
  EXPECT_TRUE(valid_utf8("plain 中文"));
  EXPECT_FALSE(valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(valid_utf8("\xE4\xB8"));      // truncated
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_length("中文ab"), 4u);
  EXPECT_EQ(trim("  x y \r\n"), "x y");
}
