// The program as a black box: start-up, `invoke` exit codes, `redact`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/json.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::run_cli;
using qv::test::Sandbox;

TEST(Cli, InvokeExitCodesAndOutput) {
  Sandbox box;
  auto info = run_cli(box, {"invoke", "get_app_info"}, box.env());
  ASSERT_EQ(info.exit_code, 0) << info.err;
  json parsed = json::parse(info.out);
  EXPECT_EQ(parsed["name"], "quillmarsh-onboarding");
  EXPECT_EQ(parsed["logDir"], (box.home() / ".local/share/com.quillmarsh.vidodivazu/logs").string());
  // The log file lives in the sandbox and records the start line.
  std::string log = box.read("home/.local/share/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log");
  EXPECT_NE(log.find("quillmarsh-onboarding 0.1.0 started"), std::string::npos);

  auto failed = run_cli(box, {"invoke", "open_external", R"({"url": "file:///etc/passwd"})"}, box.env());
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(json::parse(failed.out)["code"], "invalid_input");

  auto rejected = run_cli(box, {"invoke", "open_external", "{}"}, box.env());
  EXPECT_EQ(rejected.exit_code, 2);
  EXPECT_NE(rejected.err.find("`url`"), std::string::npos);
  EXPECT_TRUE(rejected.out.empty());

  auto bad_json = run_cli(box, {"invoke", "get_app_info", "{"}, box.env());
  EXPECT_EQ(bad_json.exit_code, 2);
  EXPECT_EQ(run_cli(box, {"invoke", "no_such_command"}, box.env()).exit_code, 2);
}

TEST(Cli, TheApplicationsFoldersAndLogAreOwnerOnly) {
  Sandbox box;
  const std::string id = "com.quillmarsh.vidodivazu";
  for (const char* parent : {"home/.config/", "home/.cache/"}) {
    std::filesystem::create_directories(box.path(parent + id));
    std::filesystem::permissions(box.path(parent + id), std::filesystem::perms(0755));
  }
  ASSERT_EQ(run_cli(box, {"invoke", "get_app_info"}, box.env()).exit_code, 0);
  auto mode = [&](const std::string& relative) {
    struct stat st {};
    ::stat(box.path(relative).c_str(), &st);
    return st.st_mode & 07777;
  };
  const std::string data = "home/.local/share/" + id;
  for (const std::string dir : {"home/.config/" + id, "home/.cache/" + id, data, data + "/logs"})
    EXPECT_EQ(mode(dir), 0700u) << dir;
  EXPECT_EQ(mode(data + "/logs/quillmarsh-onboarding.log"), 0600u);
}

TEST(Cli, OverrideFileAndBrokenResourceFile) {
  Sandbox box;
  box.write("home/.config/com.quillmarsh.vidodivazu/app-config.json", "[]");
  auto info = run_cli(box, {"invoke", "get_app_info"}, box.env());
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(json::parse(info.out)["configSource"], "bundled_with_override");

  // Valid JSON that is no configuration ends start-up with a message, not a crash.
  Env env = box.env();
  env.vars["QUILLMARSH_RESOURCE_DIR"] = box.path("res").string();
  box.write("res/resources/app-config.json", R"({"schemaVersion": 1})");
  auto broken = run_cli(box, {"invoke", "get_app_info"}, env);
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_NE(broken.err.find("configuration error: missing field `company`"), std::string::npos) << broken.err;
}

TEST(Cli, RedactFilter) {
  Sandbox box;
  auto out = run_cli(box, {"redact"}, box.env(),
                     "GET https://u:p4ss@host/x\nAuthorization: Bearer abcdefghijklm\nkeep me\n");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out, "GET https://[REDACTED]@host/x\nAuthorization: [REDACTED]\nkeep me\n");
}
