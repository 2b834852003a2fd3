// The checks against a sandbox home with fake programs and a fake login shell.
#include <gtest/gtest.h>

#include <mutex>

#include "core/logging.hpp"
#include "checks/checks.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

// A machine: our own PATH has `own/` and the basic tools; a new terminal's PATH
// (printed by a fake login shell) has `login/` and the basic tools.
struct Machine {
  Sandbox box;
  AppConfig config = load_app_config("", "")->config;
  std::string extra_login_env;
  std::shared_ptr<const net::HttpClient> http;  // none: the network checks are not run

  Machine() {
    box.write("own/.keep", "");
    box.write("login/.keep", "");
  }
  std::string own_bin() const { return box.path("own").string(); }
  std::string login_bin() const { return box.path("login").string(); }

  void program(const std::string& where, const std::string& name, const std::string& body) const {
    box.write(where + "/" + name, "#!/bin/sh\n" + body + "\n", true);
  }

  std::shared_ptr<CheckContext> context(Platform platform = Platform::linux) {
    box.write("shell/env-output", "Welcome!\nPATH=" + login_bin() + ":" + box.sysbin() +
                                      "\nHOME=" + box.home().string() + "\n" + extra_login_env);
    box.write("shell/fake-shell", "#!/bin/sh\ncat '" + box.path("shell/env-output").string() + "'\n", true);
    Env env = box.env();
    env.vars["PATH"] = own_bin() + ":" + box.sysbin();
    env.vars["SHELL"] = box.path("shell/fake-shell").string();
    env.vars["USER"] = "ana";
    auto ctx = CheckContext::for_machine(config, env, http, platform);
    ctx->system_node_paths.clear();
    return ctx;
  }
};

std::vector<std::string> fix_kinds(const CheckResult& r) {
  std::vector<std::string> kinds;
  for (const auto& f : r.fixes) kinds.push_back(to_json(f)["kind"]);
  return kinds;
}

}  // namespace

TEST(NodeCheck, InstalledOnlyByNvmIsNotOnPath) {
  Machine m;
  m.program("home/.nvm/versions/node/v20.11.1/bin", "node", "echo v20.11.1");
  m.program("home/.nvm/versions/node/v22.3.0/bin", "node", "echo v22.3.0");
  m.program("home/.nvm/versions/node/v9.0.0/bin", "node", "echo v9.0.0");
  auto ctx = m.context();
  auto candidates = node_candidates(*ctx);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_NE(candidates[0].find("v22.3.0"), std::string::npos);
  EXPECT_NE(candidates[2].find("v9.0.0"), std::string::npos);

  CheckResult r = check_node(*ctx);
  EXPECT_EQ(r.code, "node.not_on_path");
  EXPECT_EQ(r.status, CheckStatus::fail);
  std::string dir = m.box.home().string() + "/.nvm/versions/node/v22.3.0/bin";
  EXPECT_EQ(r.params, (Params{{"dir", dir}, {"path", dir + "/node"}, {"version", "22.3.0"}}));
  EXPECT_EQ(fix_kinds(r), (std::vector<std::string>{"repair_path", "instructions", "rerun"}));
  EXPECT_EQ(to_json(r.fixes[1])["code"], "checks:node.instructions.not_on_path");

  EXPECT_EQ(check_npm(*ctx).code, "npm.missing");
}

TEST(NodeCheck, VersionOutcomes) {
  struct Case {
    const char* script;
    const char* min;
    const char* code;
    std::vector<std::string> fixes;
  };
  const Case cases[] = {
      {"echo v16.20.2", "18.0.0", "node.too_old", {"install", "open_url"}},
      {"echo v22.11.0", "18.0.0", "node.ok", {}},
      {"echo v22.11.0", "lts", "node.ok", {}},
      {"echo 'weird'", "18.0.0", "node.ok", {}},
      {"echo broken >&2; exit 3", "18.0.0", "node.broken", {"install", "open_url"}},
  };
  for (const auto& c : cases) {
    test::LogCapture logs;
    Machine m;
    m.config.requirements.node_min_version = c.min;
    m.program("login", "node", c.script);
    auto ctx = m.context();
    CheckResult r = check_node(*ctx);
    EXPECT_EQ(r.code, c.code) << c.script << " / " << c.min;
    EXPECT_EQ(fix_kinds(r), c.fixes) << c.script;
    EXPECT_EQ(r.params["path"], m.login_bin() + "/node");
    if (std::string(c.code) == "node.too_old") {
      EXPECT_EQ(r.params["version"], "16.20.2");
      EXPECT_EQ(to_json(r.fixes[1])["url"], "https://nodejs.org/en/download");
      EXPECT_EQ(to_json(r.fixes[1])["labelCode"], "node_download");
      EXPECT_EQ(r.details, (std::vector<std::string>{"node --version: v16.20.2"}));
    }
    if (std::string(c.min) == "lts") EXPECT_TRUE(logs.has("nodeMinVersion lts is not a version; skipping comparison"));
    if (std::string(c.code) == "node.broken") {
      EXPECT_EQ(r.params["exitCode"], "3");
      EXPECT_EQ(r.params["timedOut"], "false");
      EXPECT_EQ(r.details, (std::vector<std::string>{"broken"}));
    }
  }
}

TEST(NodeCheck, FixesPreferTheOfficialDownloadPage) {
  AppConfig config = load_app_config("", "")->config;
  config.mirrors.node_dist = {{"mirror", "https://m/", "https://m/page"}, {"official", "https://o/", ""}};
  EXPECT_EQ(to_json(node_fixes(config)[1])["url"], "https://m/page");
  config.mirrors.node_dist.clear();
  EXPECT_EQ(to_json(node_fixes(config)[1])["url"], "https://nodejs.org/en/download");
}

TEST(ToolCheck, InstalledUnderNpmGlobalDirButNotOnPath) {
  Machine m;
  std::string prefix = m.box.path("npm-global").string();
  m.program("own", "npm", "echo '" + prefix + "'");
  m.program("npm-global/bin", "codex", "echo codex-cli 0.58.0");
  auto ctx = m.context();
  CheckOutcome out = check_tool(*ctx, "codex");
  EXPECT_EQ(out.result.code, "tool.not_on_path");
  EXPECT_EQ(out.result.params["dir"], prefix + "/bin");
  EXPECT_EQ(out.result.params["toolId"], "codex");
  EXPECT_EQ(out.result.params["tool"], "Codex CLI");
  EXPECT_EQ(fix_kinds(out.result), (std::vector<std::string>{"repair_path", "instructions", "rerun"}));
  ASSERT_TRUE(out.tool);
  EXPECT_EQ(to_json(*out.tool), (json{{"id", "codex"}, {"installed", true}, {"version", nullptr},
                                       {"path", prefix + "/bin/codex"}, {"onPath", false},
                                       {"npmGlobalBin", prefix + "/bin"}}));
}

TEST(ToolCheck, WorkingMissingAndBrokenTools) {
  Machine m;
  m.program("login", "codex", "echo; echo 'codex-cli 0.58.0'");
  m.program("login", "claude", "echo 'env: node: No such file or directory' >&2; exit 127");
  m.program("home/.nvm/versions/node/v22.3.0/bin", "node", "echo v22.3.0");
  auto ctx = m.context();

  CheckOutcome codex = check_tool(*ctx, "codex");
  EXPECT_EQ(codex.result.code, "tool.ok");
  EXPECT_EQ(codex.result.params["version"], "codex-cli 0.58.0");
  EXPECT_EQ(codex.result.details[0], "codex --version");
  EXPECT_TRUE(codex.tool->on_path);
  EXPECT_EQ(codex.tool->npm_global_bin, std::nullopt);

  CheckOutcome claude = check_tool(*ctx, "claude-code");
  EXPECT_EQ(claude.result.code, "tool.broken");
  EXPECT_EQ(claude.result.params["nodeMissing"], "true");
  EXPECT_EQ(claude.result.params["exitCode"], "127");
  std::string node_dir = m.box.home().string() + "/.nvm/versions/node/v22.3.0/bin";
  EXPECT_EQ(claude.result.params["nodeDir"], node_dir);
  EXPECT_EQ(fix_kinds(claude.result), (std::vector<std::string>{"repair_path", "install", "rerun"}));
  EXPECT_EQ(to_json(claude.result.fixes[1])["tool"], "claude-code");

  // A long failure keeps its end, where the real error is.
  m.program("login", "codex", "i=1; while [ $i -le 30 ]; do echo \"    at frame $i\"; i=$((i+1)); done\necho 'Error: Cannot find module x' >&2; exit 1");
  CheckOutcome long_failure = check_tool(*m.context(), "codex");
  EXPECT_EQ(long_failure.result.code, "tool.broken");
  ASSERT_EQ(long_failure.result.details.size(), 21u);
  EXPECT_EQ(long_failure.result.details[0], "codex --version");
  EXPECT_EQ(long_failure.result.details[1], "at frame 12");
  EXPECT_EQ(long_failure.result.details.back(), "Error: Cannot find module x");

  m.box.write("login/codex", "");
  std::filesystem::remove(m.box.path("login/codex"));
  CheckOutcome gone = check_tool(*m.context(), "codex");
  EXPECT_EQ(gone.result.code, "tool.missing");
  EXPECT_EQ(fix_kinds(gone.result), (std::vector<std::string>{"install"}));
  EXPECT_FALSE(gone.tool->installed);
}

TEST(EnvVarsCheck, FindsAssignmentsInStartupFilesAndTheSession) {
  Machine m;
  std::string zshrc;
  for (int i = 1; i <= 11; ++i) zshrc += "# line " + std::to_string(i) + "\n";
  zshrc += "export OPENAI_API_KEY=sk-abcdefghijklmnop1234\n# export OPENAI_BASE_URL=https://old\n";
  m.box.write("home/.zshrc", zshrc);
  m.box.write("home/.config/fish/config.fish", "set -gx ANTHROPIC_BASE_URL https://x\nset OPENAI_BASE_URL y\n");
  auto ctx = m.context();
  ctx->env.vars["HTTPS_PROXY"] = "http://proxy.corp:3128";

  CheckOutcome out = check_env_vars(*ctx);
  EXPECT_EQ(out.result.status, CheckStatus::warn);
  EXPECT_EQ(out.result.code, "env_vars.conflicts");
  EXPECT_EQ(out.result.params["names"], "OPENAI_API_KEY, ANTHROPIC_BASE_URL");
  EXPECT_EQ(fix_kinds(out.result), (std::vector<std::string>{"clean_env_vars", "instructions", "rerun"}));
  EXPECT_EQ(to_json(out.result.fixes[1])["code"], "checks:env_vars.instructions.linux");

  ASSERT_EQ(out.env_vars->size(), 10u);  // every configured name, set or not
  const auto& findings = *out.env_vars;
  EXPECT_EQ(to_json(findings[0]), (json{{"name", "OPENAI_API_KEY"}, {"presentInSession", false},
                                         {"valueMasked", nullptr},
                                         {"sources", {{{"kind", "shell_rc"}, {"location", "~/.zshrc:12"}}}}}));
  EXPECT_TRUE(findings[1].sources.empty());  // commented out, and fish's `set` without -x
  EXPECT_EQ(findings[4].sources[0].location, "~/.config/fish/config.fish:1");
  EXPECT_EQ(findings[7].name, "HTTPS_PROXY");
  EXPECT_TRUE(findings[7].present_in_session);
  EXPECT_EQ(findings[7].value_masked, "htt****3128");
  // The key itself appears nowhere in what the check hands back.
  std::string all = to_json(out.result).dump();
  for (const auto& f : findings) all += to_json(f).dump();
  EXPECT_EQ(all.find("abcdefghijklmnop"), std::string::npos);
}

TEST(EnvVarsCheck, CleanUpIsOfferedOnlyForNamesSetSomewhereItCanReach) {
  Machine m;
  m.box.write("home/.zshrc", "export OPENAI_BASE_URL=https://old/v1\n");
  auto ctx = m.context();
  ctx->env.vars["OPENAI_BASE_URL"] = "https://old/v1";  // also inherited: the file can still be cleaned
  ctx->env.vars["ANTHROPIC_API_KEY"] = "sk-inherited-only-000000";

  CheckOutcome out = check_env_vars(*ctx);
  EXPECT_EQ(out.result.code, "env_vars.conflicts");
  EXPECT_EQ(out.result.params["names"], "OPENAI_BASE_URL, ANTHROPIC_API_KEY");
  EXPECT_EQ(out.result.params["processOnly"], "ANTHROPIC_API_KEY");
  ASSERT_EQ(fix_kinds(out.result), (std::vector<std::string>{"clean_env_vars", "instructions", "rerun"}));
  EXPECT_EQ(to_json(out.result.fixes[0])["names"], json::array({"OPENAI_BASE_URL"}));
  EXPECT_EQ(to_json(out.result.fixes[1])["params"], (json{{"names", "OPENAI_BASE_URL, ANTHROPIC_API_KEY"}}));

  // Only inherited: still a conflict, but nothing to offer a clean-up for.
  ctx->env.vars.erase("OPENAI_BASE_URL");
  m.box.write("home/.zshrc", "");
  CheckOutcome inherited = check_env_vars(*ctx);
  EXPECT_EQ(inherited.result.status, CheckStatus::warn);
  EXPECT_EQ(inherited.result.params["processOnly"], "ANTHROPIC_API_KEY");
  EXPECT_EQ(fix_kinds(inherited.result), (std::vector<std::string>{"instructions", "rerun"}));
}

TEST(EnvVarsCheck, OnlyProxySetIsClean) {
  Machine m;
  auto ctx = m.context();
  ctx->env.vars["HTTPS_PROXY"] = "http://p:1";
  CheckOutcome out = check_env_vars(*ctx);
  EXPECT_EQ(out.result.code, "env_vars.clean");
  EXPECT_TRUE(out.result.fixes.empty());
}

namespace {
struct FakeRegistry : RegistryEnvironment {
  std::map<std::string, std::string> user, machine;
  std::vector<RegistryValue> values(RegistryScope scope) override {
    std::vector<RegistryValue> out;
    for (const auto& [name, text] : scope == RegistryScope::user ? user : machine)
      out.push_back(RegistryValue::plain(name, text));
    return out;
  }
};
struct FakeLaunchd : LaunchdEnvironment {
  std::map<std::string, std::string> vars;
  std::optional<std::string> getenv(const std::string& n) override {
    auto it = vars.find(n);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  }
};
}  // namespace

TEST(EnvVarsCheck, RegistryAndLaunchdSourcesPerPlatform) {
  Machine m;
  auto win = m.context(Platform::windows);
  auto registry = std::make_shared<FakeRegistry>();
  registry->machine["OPENAI_BASE_URL"] = "https://machine.example/v1";
  registry->user["OPENAI_BASE_URL"] = "https://user.example/v1";
  win->registry = registry;
  CheckOutcome w = check_env_vars(*win);
  const auto& base = (*w.env_vars)[1];
  ASSERT_EQ(base.sources.size(), 2u);
  EXPECT_EQ(base.sources[0].kind, "user_registry");
  EXPECT_EQ(base.sources[1].location, "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  EXPECT_EQ(base.value_masked, mask_value("https://user.example/v1"));
  EXPECT_EQ(to_json(w.result.fixes[1])["code"], "checks:env_vars.instructions.windows");

  auto mac = m.context(Platform::macos);
  auto launchd = std::make_shared<FakeLaunchd>();
  launchd->vars["ANTHROPIC_API_KEY"] = "sk-ant-0123456789";
  mac->launchd = launchd;
  mac->env.vars["ANTHROPIC_API_KEY"] = "short";
  CheckOutcome mo = check_env_vars(*mac);
  const auto& key = (*mo.env_vars)[3];
  ASSERT_EQ(key.sources.size(), 2u);
  EXPECT_EQ(key.sources[0].kind, "process");
  EXPECT_EQ(key.sources[1].kind, "launchctl");
  EXPECT_EQ(key.value_masked, "*****");  // the process value comes first
}

TEST(EnvVarsCheck, LaunchctlProgramOnPath) {
  Machine m;
  m.program("own", "launchctl", "[ \"$1\" = getenv ] && [ \"$2\" = OPENAI_API_KEY ] && echo '  sk-launchd-value  '");
  auto ctx = m.context(Platform::macos);
  LaunchctlProgram launchctl(ctx->env);
  EXPECT_EQ(launchctl.getenv("OPENAI_API_KEY"), "sk-launchd-value");
  EXPECT_EQ(launchctl.getenv("OTHER"), std::nullopt);
}

TEST(CheckFramework, FullRunGivesTwelveResultsInCatalogueOrder) {
  test::LogCapture logs;
  Machine m;
  m.program("login", "node", "echo v22.11.0");
  m.program("login", "npm", "echo 10.9.0");
  m.program("login", "codex", "echo codex-cli 0.58.0");
  m.config.tools.pop_back();  // no claude-code in this preset
  auto ctx = m.context();
  test::RecordingSink sink;
  uint64_t shells_before = login_shell_runs();
  EnvSnapshot s = run_env_checks(*ctx, sink);

  ASSERT_EQ(s.checks.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(s.checks[i].id, check_id_name(all_check_ids()[i]));
  EXPECT_EQ(sink.events().size(), 12u);
  for (auto& [name, payload] : sink.events()) EXPECT_EQ(name, "checks://progress");
  EXPECT_EQ(s.checks[2].code, "node.ok");
  EXPECT_EQ(s.checks[3].code, "npm.ok");
  EXPECT_EQ(s.checks[4].code, "tool.ok");
  EXPECT_EQ(s.checks[5].code, "tool.not_configured");
  EXPECT_EQ(s.checks[5].status, CheckStatus::skipped);
  ASSERT_EQ(s.tools.size(), 1u);  // no ToolInfo for the unconfigured tool
  EXPECT_EQ(s.tools[0].id, "codex");
  EXPECT_EQ(s.env_vars.size(), 10u);
  // This machine has no HTTP client: the network checks cannot run, and each ends as an
  // internal error while the rest of the run goes on.
  for (size_t i : {9u, 10u, 11u}) EXPECT_EQ(s.checks[i].code, "check.internal_error") << s.checks[i].id;
  EXPECT_TRUE(logs.has("check NetworkGateway task did not report a result"));
  EXPECT_EQ(s.overall, CheckStatus::fail);
  // One fresh-terminal environment serves the whole run.
  EXPECT_EQ(login_shell_runs() - shells_before, 1u);

  // The snapshot the page sends back (for the diagnosis) reads back to the same record.
  auto back = env_snapshot_from_json(to_json(s));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(to_json(*back), to_json(s));

  CheckResult single = run_env_check(CheckId::env_vars, *m.context());
  EXPECT_EQ(single.id, "env_vars");
}

TEST(AppChecks, CcSwitchOnMacos) {
  Machine m;
  auto ctx = m.context(Platform::macos);
  ctx->applications_dir = m.box.path("Applications").string();

  CheckResult missing = check_cc_switch(*ctx);
  EXPECT_EQ(missing.code, "cc_switch.missing");
  EXPECT_EQ(missing.params["dataDir"], m.box.home().string() + "/.cc-switch");
  EXPECT_EQ(fix_kinds(missing), (std::vector<std::string>{"install", "open_url"}));
  EXPECT_EQ(to_json(missing.fixes[1])["url"], "https://github.com/farion1231/cc-switch/releases/latest");

  m.box.write("home/.cc-switch/config.json", "{}");
  CheckResult data_only = check_cc_switch(*ctx);
  EXPECT_EQ(data_only.code, "cc_switch.data_only");
  EXPECT_EQ(fix_kinds(data_only), (std::vector<std::string>{"install", "open_url", "rerun"}));

  m.box.write("home/Applications/CC Switch.app/Contents/Info.plist", "<dict><key>CFBundleName</key></dict>");
  CheckResult found = check_cc_switch(*ctx);
  EXPECT_EQ(found.code, "cc_switch.ok");
  EXPECT_EQ(found.params.count("version"), 0u);
  EXPECT_EQ(found.params["source"], "app_bundle");
  EXPECT_EQ(found.details, (std::vector<std::string>{m.box.home().string() + "/Applications/CC Switch.app",
                                                     m.box.home().string() + "/.cc-switch"}));

  // /Applications comes before ~/Applications.
  m.box.write("Applications/cc-switch.app/Contents/Info.plist",
              "<key>CFBundleShortVersionString</key>\n<string> 3.4.1 </string>");
  EXPECT_EQ(check_cc_switch(*ctx).params["version"], "3.4.1");
}

TEST(AppChecks, CcSwitchFixesPreferTheIntranetMirror) {
  CcSwitchSpec spec;
  EXPECT_EQ(cc_switch_fixes(spec).size(), 1u);
  spec.download_page = "https://github.com/o/cc-switch/releases/latest";
  spec.intranet_mirror = "  https://mirror.corp/cc-switch/  ";
  auto fixes = cc_switch_fixes(spec);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(to_json(fixes[1])["url"], "https://mirror.corp/cc-switch/");
}

TEST(AppChecks, CodexClientPerPlatform) {
  Machine m;
  auto mac = m.context(Platform::macos);
  mac->applications_dir = m.box.path("Applications").string();
  CheckResult absent = check_codex_app(*mac);
  EXPECT_EQ(absent.code, "codex_app.missing");
  EXPECT_EQ(fix_kinds(absent), (std::vector<std::string>{"install", "open_url", "rerun"}));
  m.box.write("Applications/Codex.app/Contents/Info.plist", "<key>CFBundleShortVersionString</key><string>1.2</string>");
  CheckResult present = check_codex_app(*mac);
  EXPECT_EQ(present.code, "codex_app.ok");
  EXPECT_EQ(present.params["version"], "1.2");

  // Windows asks PowerShell for the package; a fake powershell.exe answers here.
  m.program("own", "powershell.exe",
            "case \"$6\" in *Get-AppxPackage*OpenAI.Codex*) echo; echo 'C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.0'; "
            "echo ' 1.0.5.0 ';; esac");
  auto win = m.context(Platform::windows);
  CheckResult appx = check_codex_app(*win);
  EXPECT_EQ(appx.code, "codex_app.ok");
  EXPECT_EQ(appx.params["path"], "C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.0");
  EXPECT_EQ(appx.params["version"], "1.0.5.0");

  test::LogCapture logs;
  m.program("own", "powershell.exe", "exit 1");
  win->config.codex_app.store_product_id = " ";
  CheckResult none = check_codex_app(*win);
  EXPECT_EQ(none.code, "codex_app.missing");
  EXPECT_EQ(fix_kinds(none), (std::vector<std::string>{"install", "open_system_uri", "open_url", "rerun"}));
  EXPECT_EQ(to_json(none.fixes[1])["uri"], "windows_region_settings");
  EXPECT_TRUE(logs.has("codex appx probe exited with Some(1)"));
}

TEST(AppChecks, WindowsTerminal) {
  Machine m;
  EXPECT_EQ(check_windows_terminal(*m.context(Platform::macos)).code, "windows_terminal.not_applicable");
  CheckResult no_client = check_codex_app(*m.context(Platform::linux));
  EXPECT_EQ(no_client.code, "codex_app.not_applicable");
  EXPECT_EQ(no_client.status, CheckStatus::skipped);
  auto win = m.context(Platform::windows);
  CheckResult missing = check_windows_terminal(*win);
  EXPECT_EQ(missing.code, "windows_terminal.missing");
  EXPECT_EQ(fix_kinds(missing), (std::vector<std::string>{"open_url", "instructions", "rerun"}));
  m.program("login", "wt", "");
  CheckResult found = check_windows_terminal(*m.context(Platform::windows));
  EXPECT_EQ(found.code, "windows_terminal.ok");
  EXPECT_EQ(found.params["path"], m.login_bin() + "/wt");
}

TEST(OsCheck, LinuxDistributionsTestedPassNamedAndOthersWarnWithTheirName) {
  Machine m;
  struct Case {
    const char* os_release;
    CheckStatus status;
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
       CheckStatus::pass, "os.linux_ok", "Debian GNU/Linux 12"},
      {"NAME=\"Ubuntu\"\nVERSION_ID=\"24.04\"\nID=ubuntu\nID_LIKE=debian\n", CheckStatus::pass, "os.linux_ok", "Ubuntu 24.04"},
      {"NAME=\"Fedora Linux\"\nVERSION_ID=39\nID=fedora\n", CheckStatus::pass, "os.linux_ok", "Fedora Linux 39"},
      // Older than tested: named, and a warning rather than a pass.
      {"NAME=\"Ubuntu\"\nVERSION_ID=\"20.04\"\nID=ubuntu\n", CheckStatus::warn, "os.linux_untested", "Ubuntu 20.04"},
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"11\"\nID=debian\n", CheckStatus::warn, "os.linux_untested", "Debian GNU/Linux 11"},
      // A relative of a tested one is still untested; a rolling release has no version.
      {"NAME=\"Linux Mint\"\nVERSION_ID=\"21.3\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", CheckStatus::warn,
       "os.linux_untested", "Linux Mint 21.3"},
      {"NAME=\"Arch Linux\"\nID=arch\n", CheckStatus::warn, "os.linux_untested", "Arch Linux"},
      {"", CheckStatus::warn, "os.unknown", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os_release);
    auto ctx = m.context(Platform::linux);
    ctx->os_source = std::make_shared<LinuxOsVersionSource>(m.box.write("etc/os-release", c.os_release).string());
    CheckResult r = check_os(*ctx);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.code, c.code);
    if (c.name) {
      EXPECT_EQ(r.params["name"], c.name);
      EXPECT_EQ(r.params["supported"], "Debian 12+, Ubuntu 22.04+, Fedora 39+");
      EXPECT_EQ(r.details.at(0).rfind(c.name, 0), 0u) << r.details.at(0);
    }
  }

  // IT extends the list in the preset.
  m.config.requirements.os.linux.distributions.push_back({"linuxmint", "21", "Linux Mint 21+"});
  auto ctx = m.context(Platform::linux);
  ctx->os_source = std::make_shared<LinuxOsVersionSource>(
      m.box.write("etc/os-release", "NAME=\"Linux Mint\"\nVERSION_ID=\"21.3\"\nID=linuxmint\n").string());
  EXPECT_EQ(check_os(*ctx).code, "os.linux_ok");
}
