// Install jobs for real: the real npm program against a local registry, into a
// sandbox prefix, through the command surface and through `invoke`; job
// endings (time limit, cancel, start failure) with real child processes.
#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "install/install.hpp"
#include "jobs/jobs.hpp"
#include "net/http_client.hpp"
#include "support/net_fixture.hpp"
#include "support/capture.hpp"
#include "support/npm_registry.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using qv::test::NpmRegistry;

namespace {

// A sandbox machine with the real node and npm on PATH and npm's global
// prefix inside the sandbox, its bin folder on PATH as well.
Env npm_machine(const test::Sandbox& box, const std::string& marker) {
  fs::create_directories(box.path("nodebin"));
  fs::create_symlink("/usr/bin/node", box.path("nodebin/node"));
  fs::create_symlink("/usr/bin/npm", box.path("nodebin/npm"));
  Env env = box.env();
  env.vars["PATH"] = box.path("prefix/bin").string() + ":" + box.path("nodebin").string() + ":" + box.sysbin();
  env.vars["npm_config_prefix"] = box.path("prefix").string();
  env.vars["npm_config_cache"] = box.path("npm-cache").string();
  env.vars["npm_config_update_notifier"] = "false";
  env.vars["npm_config_fund"] = "false";
  env.vars["npm_config_audit"] = "false";
  env.vars["QV_TEST_MARKER"] = marker;  // finds this test's processes
  return env;
}

AppConfig config_for(const std::string& registry_url) {
  AppConfig config = load_app_config("", "")->config;
  config.mirrors.npm_registries = {{"official", registry_url, ""}};
  config.mirrors.node_dist = {{"official", registry_url, ""}};
  config.mirrors.probe_timeout_ms = 2000;
  return config;
}

// Ids of processes whose environment holds the text.
std::vector<int> processes_with(const std::string& text) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string environ = test::read_file(fs::path("/proc") / e->d_name / "environ");
    if (environ.find(text) != std::string::npos) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

std::vector<int> processes_left(const std::string& text) {
  // The kernel may take a moment to finish off a killed group.
  for (int i = 0; i < 50 && !processes_with(text).empty(); ++i) std::this_thread::sleep_for(100ms);
  return processes_with(text);
}

// The user override that lists only the given registry.
void use_registry(const test::Sandbox& box, const std::string& url) {
  box.write("home/.config/com.quillmarsh.vidodivazu/app-config.json",
            json{{"mirrors", {{"npmRegistries", {{{"id", "official"}, {"url", url}}}},
                              {"nodeDist", {{{"id", "official"}, {"url", url}}}},
                              {"probeTimeoutMs", 2000}}}}
                .dump());
}

// Waits until the install's npm runs for this sandbox (it carries the marker and
// "install" on its command line; start_install's own look at npm's prefix does not).
void wait_for_npm(const std::string& marker) {
  auto installing = [&] {
    for (int pid : processes_with(marker)) {
      std::string cmdline = test::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find(" install ") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 200 && !installing(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
}

std::vector<json> named(const test::RecordingSink& sink, const std::string& name) {
  std::vector<json> out;
  for (const auto& [event, payload] : sink.events())
    if (event == name) out.push_back(payload);
  return out;
}

bool wait_for_done(const test::RecordingSink& sink, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (named(sink, "install://done").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  return !named(sink, "install://done").empty();
}

}  // namespace

TEST(InstallJobs, RealNpmInstallsCodexAndTheRecheckPasses) {
  NpmRegistry registry;
  ASSERT_FALSE(registry.url().empty());
  test::Sandbox box;
  test::LogCapture log;
  auto state = std::make_shared<AppState>();
  state->env = npm_machine(box, box.root().string());
  state->config = config_for(registry.url());
  state->paths.cache_dir = box.path("cache").string();
  state->http = *net::HttpClient::create(net::general_client_options(), state->env);
  test::RecordingSink events;
  CommandContext ctx{state, events};
  CommandRegistry commands = build_command_registry();

  auto plan = commands.call("plan_install", {{"target", "codex"}, {"excludeRegistry", nullptr}}, ctx);
  ASSERT_EQ(plan.kind, CallOutcome::Kind::ok) << plan.value.dump() << plan.message;
  EXPECT_EQ(plan.value["program"], box.path("nodebin/npm").string());
  EXPECT_EQ(plan.value["registry"]["url"], registry.url());
  EXPECT_EQ(plan.value["requiresAdmin"], false);

  auto started = commands.call("start_install", {{"plan", plan.value}}, ctx);
  ASSERT_EQ(started.kind, CallOutcome::Kind::ok) << started.value.dump() << started.message;
  const std::string job = started.value["jobId"];
  EXPECT_EQ(job.size(), 36u);
  ASSERT_TRUE(wait_for_done(events, 120s));

  auto all = events.events();
  ASSERT_EQ(all.back().first, "install://done");  // after every output line
  auto done = named(events, "install://done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["jobId"], job);
  EXPECT_EQ(done[0]["success"], true) << done[0].dump();
  EXPECT_EQ(done[0]["exitCode"], 0);
  EXPECT_EQ(done[0]["cancelled"], false);
  auto lines = named(events, "install://output");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["jobId"], job);
  EXPECT_TRUE(log.has("install job " + job + " (codex) started: " + box.path("nodebin/npm").string() +
                      " install -g @openai/codex --registry " + registry.url()));
  EXPECT_TRUE(log.has("install job " + job + " finished: success=true exit_code=0 cancelled=false"));

  auto check = commands.call("run_env_check", {{"id", "codex"}}, ctx);
  ASSERT_EQ(check.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(check.value["status"], "pass") << check.value.dump();
  EXPECT_NE(check.value.dump().find("0.0.7"), std::string::npos) << check.value.dump();

  // The job is gone from the registry: cancelling it now is an unknown id.
  auto late = commands.call("cancel_install", {{"jobId", job}}, ctx);
  EXPECT_EQ(late.value["code"], "job_not_found");
}

TEST(InstallJobs, InvokeWaitsForTheJobAndCancelsItOnSigterm) {
  NpmRegistry registry, stalling(true);
  ASSERT_FALSE(registry.url().empty());
  ASSERT_FALSE(stalling.url().empty());
  test::Sandbox box;
  Env env = npm_machine(box, box.root().string());
  use_registry(box, registry.url());

  auto plan = test::run_cli(box, {"invoke", "plan_install", R"({"target": "claude-code"})"}, env);
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  auto done = test::run_cli(box, {"invoke", "start_install", json{{"plan", json::parse(plan.out)}}.dump()}, env);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_NE(json::parse(done.out)["jobId"], nullptr);
  EXPECT_NE(done.err.find("\"event\":\"install://done\""), std::string::npos) << done.err;
  EXPECT_NE(done.err.find("\"success\":true"), std::string::npos) << done.err;
  EXPECT_NE(test::read_file(box.path("prefix/bin/claude")).find("0.0.9 (Claude Code)"), std::string::npos);

  // A plan for a registry that never sends the package: stopped by SIGTERM.
  use_registry(box, stalling.url());
  fs::remove_all(box.path("prefix"));
  fs::remove_all(box.path("npm-cache"));
  auto stalled_plan = test::run_cli(box, {"invoke", "plan_install", R"({"target": "claude-code"})"}, env);
  ASSERT_EQ(stalled_plan.exit_code, 0) << stalled_plan.err;
  ASSERT_EQ(json::parse(stalled_plan.out)["args"][4], stalling.url());
  auto run = test::start_cli(box, {"invoke", "start_install", json{{"plan", json::parse(stalled_plan.out)}}.dump()}, env);
  ASSERT_GT(run.pid, 0);
  const std::string marker = "QV_TEST_MARKER=" + box.root().string();
  wait_for_npm(marker);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(run.wait(), 1) << run.err();
  const std::string err = run.err();
  EXPECT_NE(err.find("\"line\":\"cancelled\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"cancelled\":true"), std::string::npos) << err;
  EXPECT_TRUE(processes_left(marker).empty());
}

TEST(InstallJobs, StoppingTheBridgeEndsItsJobsWithTheirDoneEvent) {
  NpmRegistry stalling(true);
  ASSERT_FALSE(stalling.url().empty());
  test::Sandbox box;
  Env env = npm_machine(box, box.root().string());
  use_registry(box, stalling.url());
  auto plan = test::run_cli(box, {"invoke", "plan_install", R"({"target": "codex"})"}, env);
  ASSERT_EQ(plan.exit_code, 0) << plan.err;

  auto serve = test::start_cli(box, {"serve", "--port", "0"}, env);
  ASSERT_GT(serve.pid, 0);
  std::string address;
  for (int i = 0; i < 200 && address.empty(); ++i) {
    std::string out = test::read_file(serve.out_path);
    if (size_t at = out.find("http://127.0.0.1:"); at != std::string::npos && out.find('\n', at) != std::string::npos)
      address = out.substr(at, out.find('\n', at) - at);
    else
      std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(address.empty());
  const size_t port_at = std::string("http://127.0.0.1:").size();
  const int port = std::stoi(address.substr(port_at));
  const std::string token = address.substr(address.find("token=") + 6);

  httplib::Client client("127.0.0.1", port);
  auto answer = client.Post("/invoke", {{"X-Quillmarsh-Token", token}},
                            json{{"name", "start_install"}, {"args", {{"plan", json::parse(plan.out)}}}}.dump(),
                            "application/json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(json::parse(answer->body)["ok"], true) << answer->body;
  const std::string marker = "QV_TEST_MARKER=" + box.root().string();
  wait_for_npm(marker);

  kill(serve.pid, SIGTERM);
  EXPECT_EQ(serve.wait(), 0) << serve.err();
  EXPECT_TRUE(processes_left(marker).empty());
  std::string log = box.read("home/.local/share/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log");
  EXPECT_NE(log.find("finished: success=false exit_code=none cancelled=true"), std::string::npos) << log;
}

TEST(InstallJobs, EndingsAndTheRegistry) {
  test::Sandbox box;
  auto registry = std::make_shared<jobs::JobRegistry>();
  const std::string marker = "QV_TEST_MARKER=" + box.root().string();

  auto job = [&](std::string script, std::chrono::milliseconds limit = jobs::kJobTimeLimit) {
    jobs::JobSpec spec;
    spec.label = "codex";
    spec.program = "/bin/sh";
    spec.args = {"-c", std::move(script)};
    spec.env = box.env();
    spec.env.vars["QV_TEST_MARKER"] = box.root().string();
    spec.time_limit = limit;
    return spec;
  };

  // Time limit: the whole group goes, a background grandchild included.
  {
    test::RecordingSink events;
    auto [id, cancel] = registry->add();
    auto out = jobs::run_job(id, job("sleep 300 & echo started; echo sk-ant-api03-SECRETsecretSECRET0123 >&2; wait", 800ms),
                                cancel, *registry, events, install::kInstallEvents);
    EXPECT_TRUE(out.timed_out);
    EXPECT_FALSE(out.success);
    EXPECT_FALSE(out.exit_code);
    EXPECT_TRUE(processes_left(marker).empty());
    auto all = events.events();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].second["line"], "started");
    EXPECT_EQ(all[1].second["stream"], "stderr");
    EXPECT_EQ(all[1].second["line"].get<std::string>().find("SECRET"), std::string::npos);
    EXPECT_EQ(all[2].first, "install://done");
    EXPECT_EQ(all[2].second["timedOut"], true);
    EXPECT_EQ(all[2].second["exitCode"], nullptr);
  }
  // Cancel: returns at once, a second cancel is harmless, the job says "cancelled" and ends once.
  {
    test::RecordingSink events;
    std::string id = jobs::start_job(job("sleep 300 & echo started; wait"), registry, events, install::kInstallEvents);
    while (events.events().empty()) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(registry->cancel(id).ok());
    (void)registry->cancel(id);  // a second cancel while it ends changes nothing
    ASSERT_TRUE(wait_for_done(events, 20s));
    auto all = events.events();
    EXPECT_EQ(all[all.size() - 2].second["line"], "cancelled");
    EXPECT_EQ(all[all.size() - 2].second["stream"], "system");
    EXPECT_EQ(all.back().second["cancelled"], true);
    EXPECT_EQ(named(events, "install://done").size(), 1u);
    EXPECT_TRUE(processes_left(marker).empty());
    auto again = registry->cancel(id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, ErrorKind::job_not_found);
  }
  // A program that cannot start: one system line, then done without an exit code.
  {
    test::RecordingSink events;
    auto [id, cancel] = registry->add();
    jobs::JobSpec spec = job("");
    spec.program = box.path("missing/npm").string();
    auto out = jobs::run_job(id, spec, cancel, *registry, events, install::kInstallEvents);
    EXPECT_FALSE(out.success);
    auto all = events.events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].second["stream"], "system");
    EXPECT_EQ(all[1].second["exitCode"], nullptr);
  }
  EXPECT_EQ(registry->running(), 0u);
}

// Needs the public npm registry: runs only with QUILLMARSH_ONLINE_TESTS=1.
TEST(InstallJobsOnline, PublishedToolsInstallAndPassTheirChecks) {
  const char* online = std::getenv("QUILLMARSH_ONLINE_TESTS");
  if (!online || std::string(online) != "1") GTEST_SKIP() << "set QUILLMARSH_ONLINE_TESTS=1 to install from the public registry";
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->env = npm_machine(box, box.root().string());
  // Proxies of the machine, if any, are how it reaches the registry.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
                           "NODE_EXTRA_CA_CERTS"})
    if (const char* v = std::getenv(name)) state->env.vars[name] = v;
  state->config = load_app_config("", "")->config;
  state->config.mirrors.npm_registries = {{"official", "https://registry.npmjs.org/", ""}};
  state->config.mirrors.node_dist = state->config.mirrors.npm_registries;  // no other host is asked
  state->paths.cache_dir = box.path("cache").string();
  state->http = *net::HttpClient::create(net::general_client_options(), state->env);
  CommandRegistry commands = build_command_registry();

  for (const std::string target : {"codex", "claude-code"}) {
    test::RecordingSink events;
    CommandContext ctx{state, events};
    auto plan = commands.call("plan_install", {{"target", target}, {"excludeRegistry", nullptr}}, ctx);
    ASSERT_EQ(plan.kind, CallOutcome::Kind::ok) << plan.value.dump();
    auto started = commands.call("start_install", {{"plan", plan.value}}, ctx);
    ASSERT_EQ(started.kind, CallOutcome::Kind::ok) << started.value.dump();
    ASSERT_TRUE(wait_for_done(events, 600s));
    EXPECT_EQ(named(events, "install://done")[0]["success"], true) << target;
    auto check = commands.call("run_env_check", {{"id", target == "codex" ? "codex" : "claude_code"}}, ctx);
    EXPECT_EQ(check.value["status"], "pass") << check.value.dump();
  }
}
