// The Windows program itself, started as a user would start it (under Wine
// here): what it says about the machine and what it finds on a new one.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/sandbox.hpp"

namespace {

using qv::test::run_cli;
using qv::test::Sandbox;

nlohmann::json invoke_in(const Sandbox& box, const qv::Env& env, const std::string& name, const std::string& args) {
  auto run = run_cli(box, {"invoke", name, args}, env);
  EXPECT_EQ(run.exit_code, 0) << name << ": " << run.out << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

nlohmann::json invoke(const Sandbox& box, const std::string& name, const std::string& args = "{}") {
  return invoke_in(box, box.env(), name, args);
}

TEST(WindowsProgram, SaysItIsWindowsAndNamesTheBuild) {
  Sandbox box;
  EXPECT_EQ(invoke(box, "get_app_info").value("platform", ""), "windows");

  // Started from a Unix layer (Git Bash, or Wine itself) the program inherits a SHELL.
  qv::Env env = box.env();
  env.vars["SHELL"] = "/bin/bash";
  auto os = invoke_in(box, env, "run_env_check", R"({"id": "os"})");
  // Wine answers as Windows 10 would: major.minor.build.
  const std::string version = os["params"].value("version", "");
  EXPECT_EQ(version.rfind("10.0.", 0), 0u) << os.dump();
  EXPECT_EQ(os.value("code", ""), "os.ok") << os.dump();
  // The shell is the interpreter ComSpec names, never that SHELL.
  EXPECT_EQ(os["params"].value("shell", ""), "cmd.exe") << os.dump();
}

// A new Windows user: only Windows' own folders on Path.
TEST(WindowsProgram, ANewMachineHasNoNodeNpmOrTools) {
  Sandbox box;
  const std::pair<const char*, const char*> rows[] = {
      {"node", "node.missing"}, {"npm", "npm.missing"}, {"codex", "tool.missing"}, {"claude_code", "tool.missing"}};
  for (const auto& [id, code] : rows) {
    auto check = invoke(box, "run_env_check", std::string(R"({"id": ")") + id + "\"}");
    EXPECT_EQ(check.value("code", ""), code) << check.dump();
  }
}

}  // namespace
