// The fresh-terminal environment with fake login shells and fake npm.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "core/logging.hpp"
#include "platform/session.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

// A login shell that records its arguments and prints a crafted `env` output.
Env with_fake_shell(const Sandbox& box, const std::string& output, const std::string& extra = "") {
  // The crafted output goes through a file and `cat`, so its quotes, dollars and line breaks need
  // no shell escaping.
  box.write("shell/output", output);
  // `extra` runs after the arguments are recorded and before the output is printed: "exit 4"
  // suppresses the output, "sleep 60" holds it back.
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
  // A line counts if a valid name stands before its first "=". So "1BAD" (leading digit),
  // "=nameless" (empty name) and the lines without "=" are dropped, the URL keeps its later "="
  // signs, and the second PATH replaces the first.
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
  // The flags ask for an interactive login shell, so settings from both the profile and the rc
  // files can show up in what `env` prints.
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
  // The first shell succeeds but prints no PATH; the second exits before it prints its usable one.
  const Case cases[] = {
      {"no PATH", "HOME=/x\n", "", "login shell env has no PATH; using process environment"},
      {"fails", "PATH=/x\n", "exit 4\n", "exited with Some(4) (timed out: false); using process environment"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    test::LogCapture logs;
    Env env = with_fake_shell(box, c.output, c.extra);
    // The whole process environment comes back, with nothing merged in: the HOME=/x printed by the
    // first shell must not appear.
    EXPECT_EQ(login_shell_env(env), env.vars) << c.name;
    EXPECT_NE(logs.warnings().find(c.warning), std::string::npos) << c.name << ": " << logs.warnings();
  }
  Sandbox box;
  test::LogCapture logs;
  Env env = box.env();
  // Nothing exists at this path, so the shell cannot even be started, which has a warning of its
  // own.
  env.vars["SHELL"] = box.path("no-such-shell").string();
  EXPECT_EQ(login_shell_env(env), env.vars);
  EXPECT_NE(logs.warnings().find("cannot run login shell " + box.path("no-such-shell").string() + ": "),
            std::string::npos);
}

TEST(Session, ShellThatNeverReturnsIsKilledAfterEightSeconds) {
  Sandbox box;
  test::LogCapture logs;
  // The sleep far outlasts the time limit, so this test takes as long as that limit. A shell
  // stopped this way has no exit code, hence "None" in the warning.
  Env env = with_fake_shell(box, "PATH=/x\n", "sleep 60\n");
  EXPECT_EQ(login_shell_env(env), env.vars);
  EXPECT_NE(logs.warnings().find("exited with None (timed out: true); using process environment"),
            std::string::npos);
}

TEST(Session, ProgramsAsAFreshTerminalFindsThem) {
  Sandbox box;
  box.write("login-bin/codex", "#!/bin/sh\necho \"codex sees FRESH=$FRESH\"\n", true);
  box.write("nvm/node", "#!/bin/sh\n", true);
  // `login-bin` is on the PATH the shell prints and not in the sandbox's own variables, so finding
  // codex there proves that the shell was asked.
  Env env = with_fake_shell(box, "PATH=" + box.path("login-bin").string() + ":" + box.sysbin() + "\nFRESH=yes\n");

  EXPECT_EQ(which_in_fresh_session("codex", {}, env), box.path("login-bin/codex").string());
  EXPECT_EQ(which_in_fresh_session("sh", {}, env), box.sysbin() + "/sh");  // own PATH first
  // node lies in neither PATH, so only the extra directory can supply it.
  EXPECT_EQ(which_in_fresh_session("node", {box.path("nvm").string()}, env), box.path("nvm/node").string());
  EXPECT_EQ(which_in_fresh_session("qv-nothing", {box.path("nvm").string()}, env), std::nullopt);

  // The script prints FRESH, which only the login shell sets: the child gets the session's
  // variables, beyond being found through its PATH.
  auto out = run_in_fresh_session(RunSpec::of("codex"), env);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "codex sees FRESH=yes\n");
  auto missing = run_in_fresh_session(RunSpec::of("claude"), env);
  EXPECT_EQ(missing.error().code(), "command_not_found");
}

TEST(Session, NpmGlobalPrefix) {
  Sandbox box;
  Env env = box.env();
  // The sandbox's `bin` comes first, so each fake npm written below takes effect on the next call;
  // until then there is none to find.
  env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
  EXPECT_EQ(npm_global_prefix(env), std::nullopt);  // npm missing
  // The script fails for arguments other than `prefix -g`. Its blank first line and the padding
  // around the path check that empty lines are skipped and the result is trimmed.
  box.write("bin/npm", "#!/bin/sh\n[ \"$1 $2\" = \"prefix -g\" ] || exit 9\necho\necho '  /home/u/.npm-global  '\n", true);
  EXPECT_EQ(npm_global_prefix(env), "/home/u/.npm-global");
  // A path printed by a failing npm is not believed.
  box.write("bin/npm", "#!/bin/sh\necho /x; exit 1\n", true);
  EXPECT_EQ(npm_global_prefix(env), std::nullopt);
}

// ---- Windows rules, run here ----

namespace {

// The environment keys as they are stored; `expandable` names the REG_EXPAND_SZ ones.
struct FakeKeys : RegistryEnvironment {
  // Vectors rather than maps, because stored order matters: a value may refer to one set before
  // it.
  std::vector<std::pair<std::string, std::string>> user, machine;
  std::set<std::string> expandable;
  std::vector<RegistryValue> values(RegistryScope scope) override {
    std::vector<RegistryValue> out;
    // The expanded text is a marker that no expectation contains, so code that used it instead of
    // expanding `raw` itself would fail the tests. The lookup in `expandable` minds the case, so
    // each spelling of a name has to be listed there.
    for (const auto& [name, raw] : scope == RegistryScope::user ? user : machine)
      out.push_back({name, raw, "(expanded by the process, not used here)", expandable.count(name) > 0});
    return out;
  }
};

}  // namespace

TEST(WindowsRules, PathListsProgramNamesAndReferences) {
  // Empty entries are dropped, and only the platform's own separator splits: the ";" in "/b;c"
  // stays part of a Linux path.
  EXPECT_EQ(split_path_list("C:\\a;;D:\\b c;", Platform::windows), (std::vector<std::string>{"C:\\a", "D:\\b c"}));
  EXPECT_EQ(split_path_list("/a::/b;c", Platform::linux), (std::vector<std::string>{"/a", "/b;c"}));

  struct Names {
    const char* name;
    const char* pathext;
    std::vector<std::string> tried;
  };
  // An empty PATHEXT means the four default extensions. Otherwise entries are trimmed and
  // lowercased, and those without a dot ("x") are ignored. "node.EXE" already ends in a listed
  // extension and is tried as written; ".v2" is not listed, so "setup.v2" still gets ".exe".
  const Names names[] = {
      {"codex", "", {"codex.com", "codex.exe", "codex.bat", "codex.cmd"}},  // never the bare shell script
      {"node", ".EXE; .Cmd ;;x", {"node.exe", "node.cmd"}},
      {"node.EXE", ".COM;.EXE", {"node.EXE"}},
      {"setup.v2", ".EXE", {"setup.v2.exe"}},
  };
  for (const auto& n : names) EXPECT_EQ(executable_names(n.name, Platform::windows, n.pathext), n.tried) << n.name;
  EXPECT_EQ(executable_names("codex", Platform::linux, ".EXE"), std::vector<std::string>{"codex"});

  struct Program {
    const char* program;
    Platform platform;
    bool path;
  };
  // The same relative form differs by platform: "bin/x" is a path on Windows, while "bin/node" is
  // not one on Linux, where the absolute name is.
  const Program programs[] = {
      {"C:\\nodejs\\node.exe", Platform::windows, true}, {"\\\\server\\share\\x.cmd", Platform::windows, true},
      {"bin/x", Platform::windows, true},                  {"node", Platform::windows, false},
      {"/usr/bin/node", Platform::linux, true},            {"bin/node", Platform::linux, false},
  };
  for (const auto& p : programs) EXPECT_EQ(names_a_path(p.program, p.platform), p.path) << p.program;

  EnvVars vars(EnvNameLess{Platform::windows});
  vars = {{"USERPROFILE", "C:\\Users\\Zoë"}, {"SystemRoot", "C:\\Windows"}, {"EMPTY", ""}};
  struct Ref {
    const char* text;
    const char* expanded;
  };
  // An unset reference is passed over up to its closing "%", which is then read again as a
  // possible opening one. In "%NOPE%SystemRoot%" that leaves "%NOPE" and then expands
  // %SystemRoot%. In "a%%b %EMPTY%|" neither the empty name nor "b " is set, so both stay, while
  // EMPTY is set and expands to nothing.
  const Ref refs[] = {
      {"%USERPROFILE%\\bin", "C:\\Users\\Zoë\\bin"},
      {"%systemroot%;%UserProfile%", "C:\\Windows;C:\\Users\\Zoë"},  // names in any case
      {"%NOPE%\\x", "%NOPE%\\x"},                                   // unset: left as written
      {"50%;%SystemRoot%", "50%;C:\\Windows"},                        // a lone "%" before a reference
      {"%NOPE%SystemRoot%", "%NOPEC:\\Windows"},                      // the closing "%" may open the next
      {"a%%b %EMPTY%|", "a%%b |"},
      {"100%", "100%"},
  };
  for (const auto& r : refs) EXPECT_EQ(expand_env_references(r.text, vars), r.expanded) << r.text;
}

// A new Windows session: the logged-on user's own variables from this process,
// the machine values, then the user values over them, references expanded
// against what is set so far; the user Path follows the machine Path.
TEST(WindowsRules, FreshSessionFromTheEnvironmentKeys) {
  FakeKeys keys;
  // Path has to stay the first entry, because the last step of this test removes it by position.
  keys.machine = {{"Path", "%SystemRoot%\\system32;%SystemRoot%"},
                  {"PATHEXT", ".COM;.EXE;.CMD"},
                  {"TEMP", "%SystemRoot%\\TEMP"},
                  {"OPENAI_BASE_URL", "https://machine/v1"},
                  {"windir", "%SystemRoot%"}};
  keys.user = {{"PATH", "%USERPROFILE%\\bin;%LOCALAPPDATA%\\npm"},
               {"TEMP", "%USERPROFILE%\\AppData\\Local\\Temp"},
               {"OPENAI_BASE_URL", "https://user/v1"},
               {"TOOL_HOME", "%TEMP%\\tool"}};
  // Path is listed in both spellings since the two scopes store it differently and the fake
  // compares names exactly.
  keys.expandable = {"Path", "PATH", "TEMP", "windir", "TOOL_HOME"};
  Env own = Env::for_platform(Platform::windows);
  // The profile variables and SYSTEMROOT are what the registry values refer to. The last two
  // entries must not get through: a variable the keys no longer hold, and this process's own Path.
  own.vars = {{"USERPROFILE", "C:\\Users\\Zoë"}, {"SYSTEMROOT", "C:\\Windows"},
              {"LOCALAPPDATA", "C:\\Users\\Zoë\\AppData\\Local"},
              {"STALE_API_KEY", "deleted from the registry since this program started"},
              {"Path", "C:\\old"}};

  EnvMap fresh = windows_session_env(keys, own);
  EXPECT_EQ(fresh.at("path"),
            "C:\\Windows\\system32;C:\\Windows;C:\\Users\\Zoë\\bin;C:\\Users\\Zoë\\AppData\\Local\\npm");
  EXPECT_EQ(fresh.at("TEMP"), "C:\\Users\\Zoë\\AppData\\Local\\Temp");
  // TEMP is first C:\Windows\TEMP from the machine values, then the user's value replaces it, and
  // only then is TOOL_HOME expanded.
  EXPECT_EQ(fresh.at("TOOL_HOME"), "C:\\Users\\Zoë\\AppData\\Local\\Temp\\tool");  // the user TEMP, set before it
  EXPECT_EQ(fresh.at("OPENAI_BASE_URL"), "https://user/v1");
  EXPECT_EQ(fresh.at("WINDIR"), "C:\\Windows");
  EXPECT_EQ(fresh.count("STALE_API_KEY"), 0u);
  // The general entry point must give the same result. It gets a copy of the keys, so the change
  // below does not touch it.
  EXPECT_EQ(fresh_session_env(own, Platform::windows, std::make_shared<FakeKeys>(keys)), fresh);

  // Without a machine Path the user one stands alone.
  keys.machine.erase(keys.machine.begin());
  // No empty entry or leading ";" is left where the machine part would have been.
  EXPECT_EQ(windows_session_env(keys, own).at("Path"), "C:\\Users\\Zoë\\bin;C:\\Users\\Zoë\\AppData\\Local\\npm");
}

// The Windows lookup, with this machine's files: the fresh session's Path and PATHEXT decide.
TEST(WindowsRules, FreshSessionFindsCommandsByPathext) {
  Sandbox box;
  box.write("npm/codex", "#!/bin/sh\n", true);  // npm's shell-script shim beside the real one
  box.write("npm/codex.cmd", "@echo off\n", true);
  box.write("npm/tool.ps1", "", true);
  box.write("own/node.exe", "", true);
  auto keys = std::make_shared<FakeKeys>();
  // There are no machine values here, so the user's Path and PATHEXT make up the session's
  // settings. PATHEXT includes .PS1, which the default list lacks.
  keys->user = {{"Path", box.path("npm").string()}, {"PATHEXT", ".EXE;.CMD;.PS1"}};
  Env own = Env::for_platform(Platform::windows);
  // Written in lower case on purpose: under Windows rules it is the same variable as Path.
  own.vars["path"] = box.path("own").string();
  FreshSession session(own, Platform::windows, keys);

  // The extensionless shim in the same folder is passed over: codex.exe does not exist, so
  // codex.cmd is the first match.
  EXPECT_EQ(session.which("codex", {}), box.path("npm/codex.cmd").string());
  EXPECT_EQ(session.which("node", {}), box.path("own/node.exe").string());  // this program's own Path first
  EXPECT_EQ(session.which("tool", {}), box.path("npm/tool.ps1").string());  // the session's PATHEXT
  // A name with its extension is tried as written (this disk, unlike Windows', minds the case).
  EXPECT_EQ(session.which("CODEX.CMD", {}), std::nullopt);
  // Created after the session, and still found: the lookup reads the disk when asked.
  box.write("extra/helper.cmd", "", true);
  auto extra = session.find("helper", {box.path("extra").string()});
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->path, box.path("extra/helper.cmd").string());
  EXPECT_TRUE(extra->only_in_extra_dirs);
  // In the same folder, Linux rules pick the bare name that Windows rules skip.
  EXPECT_EQ(find_on_path("codex", {box.path("npm").string()}, Platform::linux), box.path("npm/codex").string());
}

namespace {
// Answers with whatever a test puts in its fields; an empty one means that the system could not
// tell.
class FakeVersion : public OsVersionSource {
 public:
  std::optional<std::string> v;
  std::optional<uint64_t> b;
  std::optional<bool> admin;
  std::optional<std::string> version() override { return v; }
  std::optional<uint64_t> build() override { return b; }
  std::optional<bool> elevated() override { return admin; }
};
}  // namespace

TEST(Session, OsInfoForEachPlatform) {
  FakeVersion fake;
  fake.v = "10.0.22631";
  fake.b = 22631;
  Env env;
  env.home = "/home/u";
  // The spaces around ComSpec check that the value is trimmed before its last path component is
  // taken.
  env.vars = {{"USER", "root"}, {"SHELL", "/usr/local/bin/zsh"}, {"ComSpec", " C:\\Windows\\system32\\cmd.exe "}};
  json win = to_json(detect_os_info(Platform::windows, env, fake));
  EXPECT_EQ(win["build"], 22631);
  EXPECT_EQ(win["shell"], "cmd.exe");  // a Unix layer's SHELL is not a Windows terminal's shell
  EXPECT_EQ(win["isAdmin"], nullptr);  // USER says nothing on Windows
  fake.admin = true;
  EXPECT_EQ(to_json(detect_os_info(Platform::windows, env, fake))["isAdmin"], true);
  fake.admin = false;
  // On macOS the USER name decides: root counts as administrator although the source says false.
  EXPECT_EQ(to_json(detect_os_info(Platform::macos, env, fake))["isAdmin"], true);
  json mac = to_json(detect_os_info(Platform::macos, env, fake));
  // The source still offers a build number, but it is reported for Windows alone.
  EXPECT_EQ(mac["build"], nullptr);
  EXPECT_EQ(mac["shell"], "zsh");
  EXPECT_EQ(mac["isAdmin"], true);
  std::vector<std::string> keys;
  for (auto& [k, v] : mac.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "version", "build", "arch", "shell", "homeDir", "isAdmin"}));

  // ComSpec stays set to show that Linux ignores it: without SHELL the shell is empty.
  env.vars = {{"USER", "ana"}, {"ComSpec", "C:\\Windows\\system32\\cmd.exe"}};
  fake.v.reset();
  json plain = to_json(detect_os_info(Platform::linux, env, fake));
  EXPECT_EQ(plain["isAdmin"], false);
  EXPECT_EQ(plain["shell"], "");
  // Forward slashes separate path components in ComSpec too.
  env.vars = {{"SHELL", "/bin/bash"}, {"ComSpec", "C:/Tools/tcc.exe"}};
  EXPECT_EQ(detect_os_info(Platform::windows, env, fake).shell, "tcc.exe");
  // SHELL is no substitute for a missing ComSpec.
  env.vars = {{"SHELL", "/bin/bash"}};
  EXPECT_EQ(detect_os_info(Platform::windows, env, fake).shell, "");
  EXPECT_EQ(plain["version"], "Unknown");
  // Without USER the answer is null, meaning unknown, rather than false.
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
  // Quotes are removed, backslash escapes inside double quotes are resolved, and the ID is
  // lowercased ("Odd" becomes "odd"). One of the three members read is enough for a result, as
  // VERSION_ID alone shows; PRETTY_NAME is not among them, so a text with nothing else gives none.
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
  // The build number comes first, so taking the first string, or matching part of a key, would
  // give 23F79 instead of 14.5.
  auto plist = box.write("SystemVersion.plist",
                         "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>ProductBuildVersion</key>\n\t<string>23F79</string>\n"
                         "\t<key>ProductVersion</key>\n\t<string>14.5</string>\n</dict>\n</plist>\n");
  MacOsVersionSource source(plist.string());
  EXPECT_EQ(source.version(), "14.5");
  // A blank value counts as missing.
  EXPECT_EQ(plist_string_value("<key>A</key><string>  </string>", "A"), std::nullopt);
  // The string of another key is not taken for the one asked for.
  EXPECT_EQ(plist_string_value("<key>B</key><string>1</string>", "A"), std::nullopt);
}
