// Setup verification with real child processes in a sandbox home, a real
// login shell stand-in, the local test gateway and the real process table.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/capture.hpp"
#include "support/gateway_fixture.hpp"
#include "support/process_group.hpp"
#include "support/sandbox.hpp"
#include "verify/setup.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

// The test fills `entries` before the run; each list() call hands back a copy of it. Left empty,
// as ToolMachine leaves it, it stands for a machine with no terminal open.
class FakeProcesses : public ProcessList {
 public:
  Result<std::vector<ProcessEntry>> list() override { return entries; }
  std::vector<ProcessEntry> entries;
};

// Throws instead of returning an error Result, so it exercises the path where a scan ends in an
// exception; the text of the exception is looked for in the log later.
class FailingProcesses : public ProcessList {
 public:
  Result<std::vector<ProcessEntry>> list() override { throw std::runtime_error("proc went away"); }
};

// Loaded on the first call and shared by the tests of this file, so it is const: a test that needs
// other settings changes a copy, as the one without tools does.
const AppConfig& config() {
  static const AppConfig c = load_app_config("", "")->config;
  return c;
}

// A login shell whose profile puts ~/newtools in front of PATH.
Env with_login_path(const Sandbox& box) {
  // The script takes no notice of its arguments and ends as `env`, so what it prints is the
  // environment a new terminal would have. The folder in front of PATH shows up there and not in
  // the Env returned here, which is what separates "found now" from "found in a new terminal".
  box.write("shell/login", "#!/bin/sh\nPATH=\"$HOME/newtools:$PATH\" exec env\n", true);
  Env env = box.env();
  env.vars["SHELL"] = box.path("shell/login").string();
  return env;
}

// One verification with a fixed process list. Without `gateway` and `client` there are no page
// values to compare and nothing to send them with, which is enough for tests about the version
// command.
VerifyResult verify(const Env& env, const std::string& tool = "codex",
                    std::optional<GatewayProbeRequest> gateway = std::nullopt,
                    const net::HttpClient* client = nullptr) {
  FakeProcesses processes;
  // Process 41 is a child of 40 with the same name, as when a terminal starts a second process of
  // its own. The pair must be reported as one terminal, pid 40.
  processes.entries = {{40, 1, "konsole", ""}, {41, 40, "konsole", ""}};
  VerifyContext ctx{config(), env, client, processes, Platform::linux};
  return verify_setup({tool, std::move(gateway)}, ctx);
}

}  // namespace

TEST(VerifySetup, ToolThatOnlyANewTerminalFinds) {
  Sandbox box;
  Env env = with_login_path(box);
  box.write("home/newtools/codex", "#!/bin/sh\necho \"codex-cli 0.58.0\"\n", true);
  VerifyResult result = verify(env);
  EXPECT_TRUE(result.cli.ok);
  // The number is cut out of the line the script prints: "codex-cli 0.58.0" gives "0.58.0".
  EXPECT_EQ(result.cli.version, "0.58.0");
  EXPECT_EQ(result.cli.path, (box.home() / "newtools/codex").string());
  // The tool starts, but nothing tells it where the company gateway is: not a working setup.
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.gateway.has_value());
  ASSERT_EQ(result.diagnoses.size(), 1u);
  EXPECT_EQ(result.diagnoses[0].rule_id, "CONFIG");
  json out = to_json(result);
  // Compared as text, not field by field, so the order of the keys is fixed too, and a field
  // without a value must appear as null instead of being left out.
  EXPECT_EQ(out["cli"].dump(), R"({"ok":true,"version":"0.58.0","path":")" + (box.home() / "newtools/codex").string() +
                                   R"(","outputTail":null,"errorClass":null})");
  EXPECT_EQ(out["config"]["configured"], false);
  EXPECT_EQ(out["runningTerminals"].dump(), R"([{"pid":40,"name":"konsole"}])");
}

TEST(VerifySetup, ToolOnlyInNpmGlobalFolder) {
  Sandbox box;
  Env env = with_login_path(box);
  // The prefix begins with ~, so finding the tool needs both the expansion to the sandbox home and
  // the bin folder below it. That folder is not on the PATH the login shell prints.
  box.write("home/.npmrc", "prefix=~/npm-prefix\n");
  box.write("home/npm-prefix/bin/claude", "#!/bin/sh\necho 2.0.31\n", true);
  VerifyResult result = verify(env, "claude-code");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.cli.error_class, ErrorClass::command_not_found);
  // The error is still command_not_found, but the path is filled in: the tool exists and a new
  // terminal can't reach it. That pair is what leads to rule E, while a tool found nowhere has the
  // same error and no path.
  EXPECT_EQ(result.cli.path, (box.home() / "npm-prefix/bin/claude").string());
  ASSERT_FALSE(result.diagnoses.empty());
  EXPECT_EQ(result.diagnoses[0].rule_id, "E");

  VerifyResult nowhere = verify(env, "codex");
  EXPECT_EQ(nowhere.cli.error_class, ErrorClass::command_not_found);
  EXPECT_EQ(nowhere.cli.path, std::nullopt);
}

TEST(VerifySetup, OutcomesOfTheVersionCommand) {
  Sandbox box;
  Env env = with_login_path(box);
  const std::string key = "sk-gatewaykey0123456789";
  struct Case {
    std::string name;
    std::string script;
    bool ok;
    std::optional<std::string> version;
    std::optional<ErrorClass> error_class;
    std::optional<std::string> tail;
  };
  // The third row prints six lines and the tail keeps the last five, so "one" is dropped, and the
  // stderr lines follow those of stdout. Its three secrets differ in form: a key in a variable
  // assignment, the key of the gateway request, and a key already masked with asterisks. The tool
  // killed by a signal printed nothing, so it has an error class but no tail.
  const std::vector<Case> cases = {
      {"version on stderr", "echo 'codex 1.4.2' >&2", true, "1.4.2", {}, {}},
      {"no version", "echo ready", true, {}, {}, {}},
      {"failing with keys",
       "echo one; echo two; echo three\necho \"four OPENAI_API_KEY=sk-abcdefghijklmnopqrstu\" >&2\n"
       "echo \"five " + key + "\" >&2\necho \"six sk-gat****6789\" >&2\nexit 3",
       false, {}, ErrorClass::command_failed,
       "two\nthree\nfour OPENAI_API_KEY=[REDACTED]\nfive [REDACTED]\nsix [REDACTED]"},
      {"killed by a signal", "kill -9 $$", false, {}, ErrorClass::command_failed, {}},
  };
  auto client = *net::HttpClient::create(net::gateway_client_options(), env);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes over the same file, so the sandbox and the login shell serve for the whole
    // table.
    box.write("home/newtools/codex", "#!/bin/sh\n" + c.script + "\n", true);
    // The address is plain http, which gives not_https below. The key matters all the same: it is
    // the one the failing script prints in its fifth line.
    GatewayProbeRequest unused{"http://gateway.quillmarsh.test/v1", key, "m", GatewayProtocol::responses};
    VerifyResult result = verify(env, "codex", unused, client.get());  // refused locally: no traffic
    EXPECT_EQ(result.cli.ok, c.ok);
    EXPECT_EQ(result.cli.version, c.version);
    EXPECT_EQ(result.cli.error_class, c.error_class);
    EXPECT_EQ(result.cli.output_tail, c.tail);  // none when it worked, or when a failure printed nothing
    EXPECT_EQ(result.page_gateway->error_class, ErrorClass::not_https);
    // Looks for a piece from the middle of the key, so a key that was cut short or lost its prefix
    // is still noticed.
    EXPECT_EQ(to_json(result).dump().find("gatewaykey"), std::string::npos);
  }
}

TEST(VerifySetup, HangingToolIsStoppedAfterTwelveSecondsWithNothingLeft) {
  Sandbox box;
  Env env = with_login_path(box);
  // $$ is the script's own pid, saved so the test can look for survivors afterwards. The sleep can
  // be a process of its own, so stopping the script alone could leave it running.
  box.write("home/newtools/codex", "#!/bin/sh\necho $$ > \"$HOME/tool.pid\"\necho 'codex starting'\nsleep 60\n", true);
  const auto started = std::chrono::steady_clock::now();
  VerifyResult result = verify(env);
  const auto took = std::chrono::steady_clock::now() - started;
  // A lower bound only: the tool must get its full twelve seconds, and a slow machine may take
  // longer without failing the test.
  EXPECT_GE(took, std::chrono::seconds(12));
  EXPECT_EQ(result.cli.error_class, ErrorClass::timeout);
  // What was printed before the stop is kept, so the user can see how far the tool got.
  EXPECT_EQ(result.cli.output_tail, "codex starting");
  // The saved pid is used as the number of a process group, so the check relies on the tool having
  // been started as leader of its own group.
  EXPECT_EQ(test::alive_in_group_after_kill(std::stoi(box.read("home/tool.pid"))), 0);
}

TEST(VerifySetup, GatewayBesideTheTool) {
  Sandbox box;
  Env env = with_login_path(box);
  // Must be set before the client is created below, since the client is built from this Env and
  // has to accept the certificate of the test gateway.
  env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
  box.write("home/newtools/codex", "#!/bin/sh\necho 0.58.0\n", true);
  test::TestGateway gateway;
  auto client = *net::HttpClient::create(net::gateway_client_options(), env);

  VerifyResult good = verify(env, "codex", GatewayProbeRequest{gateway.https_base() + "/v1", test::kGoodGatewayKey, "gpt-5",
                                                             GatewayProtocol::responses},
                             client.get());
  // The page's values work, but Codex has none of its own: the comparison passes, the verdict does not.
  EXPECT_FALSE(good.ok);
  EXPECT_TRUE(good.page_gateway->ok);

  const std::string wrong = "sk-wrongwrongwrong1234";
  VerifyResult refused = verify(env, "codex", GatewayProbeRequest{gateway.https_base() + "/v1", wrong, "gpt-5",
                                                                GatewayProtocol::responses},
                                client.get());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.cli.ok);
  // The refusal belongs to the page's values alone: the tool's own check above still passes, and
  // the 401 is reported beside it.
  EXPECT_EQ(refused.page_gateway->http_status, 401);
  std::string text = to_json(refused).dump();
  EXPECT_EQ(text.find("wrongwrong"), std::string::npos) << text;
}

TEST(VerifySetup, MissingToolEntryAndFailedScan) {
  Sandbox box;
  test::LogCapture logs;
  AppConfig no_tools = config();
  // Without an entry for the tool there is no command to look for, so the outcome is `unknown` and
  // not command_not_found.
  no_tools.tools.clear();
  FailingProcesses processes;
  Env env = box.env();
  VerifyContext ctx{no_tools, env, nullptr, processes, Platform::linux};
  VerifyResult result = verify_setup({"codex", std::nullopt}, ctx);
  EXPECT_EQ(result.cli.error_class, ErrorClass::unknown);
  // The exception from the scan costs no more than the list of terminals; the verification goes on
  // and still reaches its diagnoses.
  EXPECT_TRUE(result.running_terminals.empty());
  ASSERT_EQ(result.diagnoses.size(), 1u);  // nothing configured either
  EXPECT_EQ(result.diagnoses[0].rule_id, "CONFIG");
  EXPECT_TRUE(logs.has("verify: no ToolSpec for codex in app config"));
  EXPECT_TRUE(logs.has("verify: terminal scan panicked: proc went away"));
}

// The user's terminals are no children of ours: each copy is started by a shell
// that leaves it running and ends, so it passes to init. A copy started
// directly is ours, as the cmd.exe running a tool's .cmd is on Windows, and is
// not the user's window.
TEST(TerminalScan, FindsRealProcessesByNameButNotOurOwn) {
  Sandbox box;
  // Copies of sleep under terminal names, one longer than the kernel's 15-byte limit.
  auto copy_of_sleep = [&](const std::string& name) {
    // The process gets its name from the file it was started from, so a copy under another name
    // passes for that terminal. "gnome-terminal-server" has 21 characters and the kernel's short
    // name would stop at "gnome-terminal-", so the full name has to come from somewhere else.
    std::filesystem::path copy = box.path("bin/" + name);
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file("/bin/sleep", copy);
    return copy.string();
  };
  std::vector<pid_t> users;
  for (const char* name : {"xterm", "gnome-terminal-server"}) {
    // The redirections keep the background copy from holding on to the pipe that popen reads,
    // which then carries just the pid printed by `echo $!`.
    const std::string line = "'" + copy_of_sleep(name) + "' 30 </dev/null >/dev/null 2>&1 & echo $!";
    FILE* shell = ::popen(line.c_str(), "r");
    ASSERT_TRUE(shell);
    char pid[32] = {};
    // The pid has to be read before pclose, which closes the pipe and waits for the shell. Once
    // the shell has ended the copy is no longer its child, and the scan below depends on that.
    ASSERT_TRUE(std::fgets(pid, sizeof pid, shell));
    ::pclose(shell);
    users.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  std::string ours_program = copy_of_sleep("konsole");
  char* argv[] = {ours_program.data(), const_cast<char*>("30"), nullptr};
  pid_t ours = 0;
  // posix_spawn returns an error number, not -1, so 0 is the one value that means success. The
  // child's parent is this test program, which is what sets it apart from the two above.
  ASSERT_EQ(posix_spawn(&ours, ours_program.c_str(), nullptr, nullptr, argv, environ), 0);

  ProcProcessList processes;
  auto found = scan_terminals(processes, Platform::linux);
  // Pid and name must both match, because the machine running the test may have real terminals
  // open under the same names.
  auto listed = [&](pid_t pid, const std::string& name) {
    return std::any_of(found.begin(), found.end(),
                       [&](const TerminalProcess& t) { return t.pid == static_cast<uint32_t>(pid) && t.name == name; });
  };
  EXPECT_TRUE(listed(users[0], "xterm")) << to_json(found).dump();
  EXPECT_TRUE(listed(users[1], "gnome-terminal-server")) << to_json(found).dump();
  EXPECT_FALSE(listed(ours, "konsole")) << to_json(found).dump();
  // The same list without this program's id names it: the rule, not the scan, leaves it out.
  auto all = processes.list();
  ASSERT_TRUE(all);
  auto unfiltered = find_terminals(*all, Platform::linux);
  EXPECT_TRUE(std::any_of(unfiltered.begin(), unfiltered.end(),
                          [&](const TerminalProcess& t) { return t.pid == static_cast<uint32_t>(ours); }));
  // The first two are not our children, so init collects them. The third is ours and needs the
  // waitpid below, or it would stay behind as a zombie.
  for (pid_t pid : users) ::kill(pid, SIGKILL);
  ::kill(ours, SIGKILL);
  ::waitpid(ours, nullptr, 0);
}

// ---- verification judges what the tool itself will send ----

namespace {

// A machine whose new terminal reads ~/.profile (proxies, certificate variables) and finds
// stand-ins for both tools; the tools' own configuration files are what the rows write.
struct ToolMachine {
  Sandbox box;
  test::TestGateway gateway;
  // Written while the members are being initialised, so `box` has to stay declared above it.
  std::string ca = box.write("certs/company-root.pem", test::test_ca().ca_pem).string();
  Env env;

  ToolMachine() {
    // The start-up file is read inside the script, so what a row exports there reaches the printed
    // environment but not `env`. A row can thus break the tool's surroundings without touching
    // this program's own.
    box.write("shell/login", "#!/bin/sh\n[ -f \"$HOME/.profile\" ] && . \"$HOME/.profile\"\n"
                             "PATH=\"$HOME/newtools:$PATH\" exec env\n", true);
    box.write("home/newtools/codex", "#!/bin/sh\necho codex-cli 0.177.3\n", true);
    box.write("home/newtools/claude", "#!/bin/sh\necho '2.1.347 (Claude Code)'\n", true);
    env = box.env();
    env.vars["SHELL"] = box.path("shell/login").string();
    env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca;  // this program trusts the gateway either way
  }
  // Writes the whole file anew, with the values pasted between quotes as they are, so they must
  // not contain a quote or a backslash. The callers include the /v1 in `base_url`.
  void codex_config(const std::string& base_url, const std::string& key, const std::string& model = "gpt-5") {
    box.write("home/.codex/config.toml", "model = \"" + model + "\"\nmodel_provider = \"cliproxyapi\"\n\n"
                                         "[model_providers.cliproxyapi]\nname = \"Quillmarsh\"\nbase_url = \"" + base_url +
                                         "\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n"
                                         "experimental_bearer_token = \"" + key + "\"\n");
  }
  // `env_block` is the inside of the JSON object, without its braces: pairs such as "NAME":
  // "value", with commas between them.
  void claude_settings(const std::string& env_block) {
    box.write("home/.claude/settings.json", "{\"env\": {" + env_block + "}}");
  }
  // Replaces the file, so a later call drops the variables of an earlier one.
  void profile(const std::string& text) { box.write("home/.profile", text); }

  // The client is made from `env` on each call, without the variables of the start-up file.
  // Whatever effect those have on the verdict must come from the printed environment of the new
  // terminal.
  VerifyResult verify(const std::string& tool, std::optional<GatewayProbeRequest> page = std::nullopt) {
    FakeProcesses processes;
    auto client = *net::HttpClient::create(net::gateway_client_options(), env);
    VerifyContext ctx{config(), env, client.get(), processes, Platform::linux};
    // These roots don't include the test CA, so a row passes the TLS check only when the tool's
    // own settings name the CA file.
    ctx.system_roots_file = "";  // the built-in roots stand in for the system's store
    return verify_setup({tool, std::move(page)}, ctx);
  }
};

// Joins the rule ids in the order of the diagnoses with one space between them, such as "A
// CONFIG"; no diagnosis gives an empty text.
std::string rules_of(const VerifyResult& result) {
  std::string out;
  for (const auto& d : result.diagnoses) out += (out.empty() ? "" : " ") + d.rule_id;
  return out;
}

}  // namespace

TEST(VerifyWhatTheToolSends, EachBreakageGetsTheVerdictTheRealClientEarns) {
  const std::string good = test::kGoodGatewayKey;
  // `set_up` runs on a fresh machine, and the row then names the expected verdict and the first
  // rule. Later rules are not compared, just printed when the first one differs.
  struct Row {
    const char* breakage;
    const char* tool;
    std::function<void(ToolMachine&)> set_up;
    bool ok;
    const char* first_rule;  // "" when none
  };
  const std::vector<Row> rows = {
      {"the good Codex setup", "codex",
       [&](ToolMachine& m) {
         m.codex_config(m.gateway.https_base() + "/v1", good);
         m.profile("export SSL_CERT_FILE='" + m.ca + "'\n");
       },
       true, ""},
      {"the good Claude Code setup", "claude-code",
       [&](ToolMachine& m) {
         m.claude_settings("\"ANTHROPIC_BASE_URL\": \"" + m.gateway.https_base() + "\", \"ANTHROPIC_AUTH_TOKEN\": \"" + good + "\"");
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\n");
       },
       true, ""},
      {"config.toml holds a wrong key", "codex",
       [&](ToolMachine& m) {
         m.codex_config(m.gateway.https_base() + "/v1", "sk-wrongwrongwrong1234");
         m.profile("export SSL_CERT_FILE='" + m.ca + "'\n");
       },
       false, "A"},
      {"Claude Code not configured at all", "claude-code", [](ToolMachine&) {}, false, "CONFIG"},
      {"Claude Code given an address but no key", "claude-code",
       [&](ToolMachine& m) {
         // An address without a key counts as not configured, so the rule is CONFIG and not A,
         // which is for a key the gateway turned down.
         m.claude_settings("\"ANTHROPIC_BASE_URL\": \"" + m.gateway.https_base() + "\"");
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\n");
       },
       false, "CONFIG"},
      {"an unknown model", "codex",
       [&](ToolMachine& m) {
         m.codex_config(m.gateway.https_base() + "/v1", good, "nope");
         m.profile("export SSL_CERT_FILE='" + m.ca + "'\n");
       },
       false, "MODEL"},
      {"a dead proxy only in the start-up file", "codex",
       [&](ToolMachine& m) {
         // Key, address and CA are all right here, and the proxy is missing from this program's
         // environment. PROXY can come out only if the start-up file's variable is applied to the
         // check.
         m.codex_config(m.gateway.https_base() + "/v1", good);
         m.profile("export SSL_CERT_FILE='" + m.ca + "'\nexport HTTPS_PROXY=http://127.0.0.1:9\n");
       },
       false, "PROXY"},
      {"the company CA only in NODE_EXTRA_CA_CERTS: Codex ignores it", "codex",
       [&](ToolMachine& m) {
         // The same variable and CA file as in the next row, with the opposite verdict: which
         // certificate variables count depends on the tool.
         m.codex_config(m.gateway.https_base() + "/v1", good);
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\n");
       },
       false, "TLS"},
      {"the company CA only in NODE_EXTRA_CA_CERTS: Claude Code honours it", "claude-code",
       [&](ToolMachine& m) {
         m.claude_settings("\"ANTHROPIC_BASE_URL\": \"" + m.gateway.https_base() + "\", \"ANTHROPIC_AUTH_TOKEN\": \"" + good + "\"");
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\n");
       },
       true, ""},
      {"no company CA at all", "claude-code",
       [&](ToolMachine& m) {
         // No start-up file is written, so the tool has no way to the CA. This program does trust
         // the gateway, and the row fails if that trust leaks into the verdict.
         m.claude_settings("\"ANTHROPIC_BASE_URL\": \"" + m.gateway.https_base() + "\", \"ANTHROPIC_AUTH_TOKEN\": \"" + good + "\"");
       },
       false, "TLS"},
      {"a gateway that reads x-api-key only, Claude Code sending a Bearer token", "claude-code",
       [&](ToolMachine& m) {
         // The key itself is valid. A token from ANTHROPIC_AUTH_TOKEN goes out as a Bearer header,
         // which this key is not accepted in, so the verdict is the same as for a wrong key.
         m.claude_settings("\"ANTHROPIC_BASE_URL\": \"" + m.gateway.https_base() + "\", \"ANTHROPIC_AUTH_TOKEN\": \"" +
                           test::gateway_key("xapikeyonly") + "\"");
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\n");
       },
       false, "A"},
      {"the same gateway, Claude Code sending x-api-key", "claude-code",
       [&](ToolMachine& m) {
         // No settings file this time: address and key both come from the new terminal's
         // variables, and ANTHROPIC_API_KEY is what makes the key go out as x-api-key.
         m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\nexport ANTHROPIC_BASE_URL='" + m.gateway.https_base() +
                   "'\nexport ANTHROPIC_API_KEY='" + test::gateway_key("xapikeyonly") + "'\n");
       },
       true, ""},
      {"a valid key without rights (403)", "codex",
       [&](ToolMachine& m) {
         m.codex_config(m.gateway.https_base() + "/v1", test::gateway_key("forbidden"));
         m.profile("export SSL_CERT_FILE='" + m.ca + "'\n");
       },
       false, "ACCESS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.breakage);
    // A new home for each row, so no configuration or start-up file is carried over from the row
    // before.
    ToolMachine m;
    row.set_up(m);
    VerifyResult result = m.verify(row.tool);
    EXPECT_EQ(result.ok, row.ok);
    std::string rules = rules_of(result);
    // Takes the text up to the first space. With a single rule, or none, find gives npos and
    // substr returns the whole text, so "" matches a row without diagnoses.
    EXPECT_EQ(rules.substr(0, rules.find(' ')), row.first_rule) << rules;
    // What the tool holds is shown masked, never whole.
    std::string text = to_json(result).dump();
    EXPECT_EQ(text.find(good), std::string::npos);
    EXPECT_EQ(text.find("wrongwrongwrong"), std::string::npos);
  }
}

TEST(VerifyWhatTheToolSends, ThePageValuesAreOnlyAComparisonAndTheSourcesAreNamed) {
  ToolMachine m;
  // The two keys differ on purpose: with the same key in both places, a verdict taken from the
  // page's values could not be told from one taken from the tool's.
  m.codex_config(m.gateway.https_base() + "/v1", "sk-wrongwrongwrong1234");
  m.profile("export SSL_CERT_FILE='" + m.ca + "'\n");
  // The configure page has the right key; the tool does not.
  VerifyResult result = m.verify(
      "codex", GatewayProbeRequest{m.gateway.https_base() + "/v1", test::kGoodGatewayKey, "gpt-5", GatewayProtocol::responses});
  EXPECT_FALSE(result.ok);
  ASSERT_TRUE(result.page_gateway);
  EXPECT_TRUE(result.page_gateway->ok);
  json config = to_json(result).at("config");
  EXPECT_EQ(config["baseUrl"], m.gateway.https_base() + "/v1");
  // The source is given in its ~ form, not as the full path in the sandbox home.
  EXPECT_EQ(config["baseUrlFrom"], "~/.codex/config.toml");
  EXPECT_EQ(config["keyFrom"], "~/.codex/config.toml");
  EXPECT_EQ(config["auth"], "bearer");
  EXPECT_NE(config["keyMasked"].get<std::string>().find("*"), std::string::npos);

  // Claude Code's key from a new terminal's variable is named as such.
  m.profile("export NODE_EXTRA_CA_CERTS='" + m.ca + "'\nexport ANTHROPIC_BASE_URL='" + m.gateway.https_base() +
            "'\nexport ANTHROPIC_API_KEY='" + std::string(test::kGoodGatewayKey) + "'\n");
  // The same machine is used again. It has no Claude Code settings file, and the Codex file still
  // there must not supply the address or the key.
  json claude = to_json(m.verify("claude-code")).at("config");
  EXPECT_EQ(claude["keyFrom"], "ANTHROPIC_API_KEY (a new terminal's environment)");
  EXPECT_EQ(claude["auth"], "x-api-key");
}
