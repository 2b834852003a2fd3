// The fresh-terminal environment with fake login shells and fake npm.
#include <gtest/gtest.h>

#include <mutex>

#include "core/logging.hpp"
#include "platform/session.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

// A login shell that records its arguments and prints a crafted `env` output.
Env with_fake_shell(const Sandbox& box, const std::string& output, const std::string& extra = "") {
  box.write("shell/output", output);
  box.write("shell/fake-shell",
            "#!/bin/sh\necho \"$@\" > \"" + box.path("shell/args").string() + "\"\n" + extra + "cat \"" +
                box.path("shell/output").string() + "\"\n",
            true);
  Env env = box.env();
  env.vars["SHELL"] = box.path("shell/fake-shell").string();
  return env;
}

}  // namespace

TEST(Session, EnvOutputParsing) {
  EnvMap map = parse_env_output(
      "Welcome back!\n"
      "PATH=/a:/b\r\n"
      "1BAD=x\n"
      "URL=https://h/?a=1&b=2\n"
      "  continuation of a value\n"
      "=nameless\n"
      "_OK_2=y\n"
      "PATH=/c\n");
  EXPECT_EQ(map, (EnvMap{{"PATH", "/c"}, {"URL", "https://h/?a=1&b=2"}, {"_OK_2", "y"}}));
}

TEST(Session, LoginShellEnvRunsAnInteractiveLoginShell) {
  Sandbox box;
  test::LogCapture logs;
  Env env = with_fake_shell(box, "Hello from .zshrc\nPATH=/opt/tools/bin:/usr/bin\n9LIVES=no\nQV=a=b\n");
  EnvMap map = login_shell_env(env);
  EXPECT_EQ(box.read("shell/args"), "-ilc env\n");
  EXPECT_EQ(map, (EnvMap{{"PATH", "/opt/tools/bin:/usr/bin"}, {"QV", "a=b"}}));
  EXPECT_EQ(logs.warnings(), "");
}

TEST(Session, LoginShellFallbacks) {
  struct Case {
    const char* name;
    std::string output;
    std::string extra;
    const char* warning;
  };
  const Case cases[] = {
      {"no PATH", "HOME=/x\n", "", "login shell env has no PATH; using process environment"},
      {"fails", "PATH=/x\n", "exit 4\n", "exited with Some(4) (timed out: false); using process environment"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    test::LogCapture logs;
    Env env = with_fake_shell(box, c.output, c.extra);
    EXPECT_EQ(login_shell_env(env), env.vars) << c.name;
    EXPECT_NE(logs.warnings().find(c.warning), std::string::npos) << c.name << ": " << logs.warnings();
  }
  Sandbox box;
  test::LogCapture logs;
  Env env = box.env();
  env.vars["SHELL"] = box.path("no-such-shell").string();
  EXPECT_EQ(login_shell_env(env), env.vars);
  EXPECT_NE(logs.warnings().find("cannot run login shell " + box.path("no-such-shell").string() + ": "),
            std::string::npos);
}

TEST(Session, ShellThatNeverReturnsIsKilledAfterEightSeconds) {
  Sandbox box;
  test::LogCapture logs;
  Env env = with_fake_shell(box, "PATH=/x\n", "sleep 60\n");
  EXPECT_EQ(login_shell_env(env), env.vars);
  EXPECT_NE(logs.warnings().find("exited with None (timed out: true); using process environment"),
            std::string::npos);
}

TEST(Session, ProgramsAsAFreshTerminalFindsThem) {
  Sandbox box;
  box.write("login-bin/codex", "#!/bin/sh\necho \"codex sees FRESH=$FRESH\"\n", true);
  box.write("nvm/node", "#!/bin/sh\n", true);
  Env env = with_fake_shell(box, "PATH=" + box.path("login-bin").string() + ":" + box.sysbin() + "\nFRESH=yes\n");

  EXPECT_EQ(which_in_fresh_session("codex", {}, env), box.path("login-bin/codex").string());
  EXPECT_EQ(which_in_fresh_session("sh", {}, env), box.sysbin() + "/sh");  // own PATH first
  EXPECT_EQ(which_in_fresh_session("node", {box.path("nvm").string()}, env), box.path("nvm/node").string());
  EXPECT_EQ(which_in_fresh_session("qv-nothing", {box.path("nvm").string()}, env), std::nullopt);

  auto out = run_in_fresh_session(RunSpec::of("codex"), env);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "codex sees FRESH=yes\n");
  auto missing = run_in_fresh_session(RunSpec::of("claude"), env);
  EXPECT_EQ(missing.error().code(), "command_not_found");
}

TEST(Session, NpmGlobalPrefix) {
  Sandbox box;
  Env env = box.env();
  env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
  EXPECT_EQ(npm_global_prefix(env), std::nullopt);  // npm missing
  box.write("bin/npm", "#!/bin/sh\n[ \"$1 $2\" = \"prefix -g\" ] || exit 9\necho\necho '  /home/u/.npm-global  '\n", true);
  EXPECT_EQ(npm_global_prefix(env), "/home/u/.npm-global");
  box.write("bin/npm", "#!/bin/sh\necho /x; exit 1\n", true);
  EXPECT_EQ(npm_global_prefix(env), std::nullopt);
}

namespace {
class FakeVersion : public OsVersionSource {
 public:
  std::optional<std::string> v;
  std::optional<uint64_t> b;
  std::optional<std::string> version() override { return v; }
  std::optional<uint64_t> build() override { return b; }
};
}  // namespace

TEST(Session, OsInfoForEachPlatform) {
  FakeVersion fake;
  fake.v = "10.0.22631";
  fake.b = 22631;
  Env env;
  env.home = "/home/u";
  env.vars = {{"USER", "root"}, {"SHELL", "/usr/local/bin/zsh"}};
  json win = to_json(detect_os_info(Platform::windows, env, fake));
  EXPECT_EQ(win["build"], 22631);
  json mac = to_json(detect_os_info(Platform::macos, env, fake));
  EXPECT_EQ(mac["build"], nullptr);
  EXPECT_EQ(mac["shell"], "zsh");
  EXPECT_EQ(mac["isAdmin"], true);
  std::vector<std::string> keys;
  for (auto& [k, v] : mac.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "version", "build", "arch", "shell", "homeDir", "isAdmin"}));

  env.vars = {{"USER", "ana"}};
  fake.v.reset();
  json plain = to_json(detect_os_info(Platform::linux, env, fake));
  EXPECT_EQ(plain["isAdmin"], false);
  EXPECT_EQ(plain["shell"], "");
  EXPECT_EQ(plain["version"], "Unknown");
  env.vars.clear();
  EXPECT_EQ(to_json(detect_os_info(Platform::linux, env, fake))["isAdmin"], nullptr);

  // This machine's own version is read for real.
  EXPECT_NE(detect_os_info(Env{}).version, "Unknown");
}

TEST(Session, OsReleaseReadAsTheShellWouldReadIt) {
  struct Case {
    const char* text;
    std::optional<OsRelease> release;
  };
  const Case cases[] = {
      {"# comment\nNAME='Debian GNU/Linux'\nID=debian\nVERSION_ID=\"12\"\n", OsRelease{"debian", "Debian GNU/Linux", "12"}},
      {"NAME=\"A \\\"quoted\\\" \\$name\"\nID=Odd\n", OsRelease{"odd", "A \"quoted\" $name", ""}},
      // Missing members take the format's defaults.
      {"VERSION_ID=1\n", OsRelease{"linux", "Linux", "1"}},
      {"PRETTY_NAME=x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_os_release(c.text), c.release) << c.text;

  // This machine's own release is read for real, with its kernel.
  LinuxOsVersionSource own;
  ASSERT_TRUE(own.distribution());
  EXPECT_FALSE(own.distribution()->name.empty());
  EXPECT_TRUE(own.kernel());
}

TEST(Session, MacVersionFromSystemVersionPlist) {
  Sandbox box;
  auto plist = box.write("SystemVersion.plist",
                         "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>ProductBuildVersion</key>\n\t<string>23F79</string>\n"
                         "\t<key>ProductVersion</key>\n\t<string>14.5</string>\n</dict>\n</plist>\n");
  MacOsVersionSource source(plist.string());
  EXPECT_EQ(source.version(), "14.5");
  EXPECT_EQ(plist_string_value("<key>A</key><string>  </string>", "A"), std::nullopt);
  EXPECT_EQ(plist_string_value("<key>B</key><string>1</string>", "A"), std::nullopt);
}
