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
  // Below a Windows home the rest takes its separator; a Unix name may hold a backslash.
  EXPECT_EQ(expand_home("~/custom/codex", "C:\\Users\\u"), "C:\\Users\\u\\custom\\codex");
  EXPECT_EQ(expand_home("~\\/x/y", "C:\\Users\\u\\"), "C:\\Users\\u\\x\\y");
  EXPECT_EQ(expand_home("~/x/y", "/home/a\\b"), "/home/a\\b/x/y");
  EXPECT_EQ(home_display("/home/u/.codex/config.toml", "/home/u"), "~/.codex/config.toml");
  EXPECT_EQ(home_display("C:\\Users\\u\\.codex\\x", "C:\\Users\\u"), "~/.codex/x");
  EXPECT_EQ(home_display("/home/user2/x", "/home/u"), "/home/user2/x");
  EXPECT_EQ(home_display("/etc/x", "/home/u"), "/etc/x");
}

// Windows compares variable names without regard to case; the other systems byte for byte.
TEST(Env, NameRuleOfEachPlatform) {
  struct Case {
    Platform platform;
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {Platform::windows, "Path", "PATH", true},   {Platform::windows, "PATH", "PATHEXT", false},
      {Platform::windows, "http_proxy", "HTTP_PROXY", true},
      {Platform::linux, "Path", "PATH", false},    {Platform::macos, "http_proxy", "HTTP_PROXY", false},
      {Platform::linux, "PATH", "PATH", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_env_name(c.platform, c.a, c.b), c.same) << platform_name(c.platform) << " " << c.a << " " << c.b;

  // An environment carries its rule: lookups, replacements and order follow it.
  Env win = Env::for_platform(Platform::windows);
  win.vars["Path"] = "C:\\Windows";
  EXPECT_EQ(win.get("PATH"), "C:\\Windows");
  win.vars["PATH"] = "C:\\bin";
  EXPECT_EQ(win.vars.size(), 1u);
  EXPECT_EQ(win.vars.begin()->first, "Path");  // the spelling first given stays, as on Windows
  EXPECT_EQ(win.get_or_empty("path"), "C:\\bin");
  win.vars["apple"] = "1";
  win.vars["Banana"] = "2";
  EXPECT_EQ(win.vars.begin()->first, "apple");
  EXPECT_EQ(win.platform(), Platform::windows);

  Env own;  // this build's rule
  own.vars["Path"] = "a";
  own.vars["PATH"] = "b";
  EXPECT_EQ(own.vars.size(), kBuildPlatform == Platform::windows ? 1u : 2u);
  Env copied = win;  // a copy keeps the rule
  EXPECT_EQ(copied.get("BANANA"), "2");
}

TEST(Text, WindowsCaseFolding) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"c:\\users\\ana", "C:\\USERS\\ANA"},
      {"zoë ÿ", "ZOË Ÿ"},                    // Latin-1, and ÿ whose capital lies outside it
      {"łódź", "ŁÓDŹ"},                      // Latin Extended-A, both pairings
      {"αβγ ς ά", "ΑΒΓ Σ Ά"},                // Greek, final sigma and accents
      {"пётр", "ПЁТР"},                      // Cyrillic
      {"张三 ｂｉｎ", "张三 ＢＩＮ"},          // no case in CJK; full-width Latin has one
      {"a\xFF" "b", "A\xFF" "B"},             // invalid bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(fold_case_windows(c.text), c.folded) << c.text;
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

// Windows: APPDATA and LOCALAPPDATA, which a launcher or a test may point elsewhere; the
// shell's known folders when they are missing or not absolute.
TEST(AppPaths, WindowsVariablesThenKnownFolders) {
  const KnownFolders known{"C:\\Users\\Zoë\\AppData\\Roaming", "C:\\Users\\Zoë\\AppData\\Local"};
  Env env = Env::for_platform(Platform::windows);
  env.vars = {{"appdata", "D:\\sandbox\\Roaming\\"}, {"LOCALAPPDATA", "relative\\Local"}};
  auto paths = resolve_app_paths(Platform::windows, env, "C:\\Program Files\\Q", known);
  EXPECT_EQ(paths.config_dir, "D:\\sandbox\\Roaming\\com.quillmarsh.vidodivazu");
  EXPECT_EQ(paths.cache_dir, "C:\\Users\\Zoë\\AppData\\Local\\com.quillmarsh.vidodivazu");
  EXPECT_EQ(paths.log_dir, "C:\\Users\\Zoë\\AppData\\Local\\com.quillmarsh.vidodivazu\\logs");
  EXPECT_EQ(resolve_app_paths(Platform::windows, Env::for_platform(Platform::windows), "").config_dir, "");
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
