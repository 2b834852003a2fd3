#pragma once
// The environment checks: what each check inspects and the framework that
// runs them all at once.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/types.hpp"
#include "checks/version.hpp"
#include "core/events.hpp"
#include "config/app_config.hpp"
#include "net/http_client.hpp"
#include "platform/launchd.hpp"
#include "platform/registry.hpp"
#include "platform/session.hpp"

namespace qv {

// Everything a check may look at. Built once per command call.
struct CheckContext {
  AppConfig config;
  Env env;
  Platform platform = kBuildPlatform;
  std::shared_ptr<OsVersionSource> os_source;
  std::shared_ptr<RegistryEnvironment> registry;  // Windows only
  std::shared_ptr<LaunchdEnvironment> launchd;    // macOS only
  std::shared_ptr<FreshSession> session;          // one login shell per context
  std::shared_ptr<const net::HttpClient> http;    // the general client, for the network checks
  // Where a system-wide Node.js is looked for when it is not on PATH (macOS, Linux).
  std::vector<std::string> system_node_paths = {"/usr/local/bin/node", "/opt/homebrew/bin/node"};
  // Where macOS keeps applications for all users.
  std::string applications_dir = "/Applications";

  // The real machine for the build platform.
  static std::shared_ptr<CheckContext> for_machine(const AppConfig& config, const Env& env,
                                                   std::shared_ptr<const net::HttpClient> http,
                                                   Platform platform = kBuildPlatform);
};

struct CheckOutcome {
  CheckResult result;
  std::optional<ToolInfo> tool;
  std::optional<std::vector<EnvVarFinding>> env_vars;
};

// One check, without `id` and `durationMs`. Empty when the check is not
// available in this build; the framework then reports it as an internal error.
std::optional<CheckOutcome> run_check(CheckId id, CheckContext& ctx);

// All twelve checks at once; "checks://progress" for each as it finishes.
EnvSnapshot run_env_checks(CheckContext& ctx, EventSink& events);
CheckResult run_env_check(CheckId id, CheckContext& ctx);

// The individual checks.
CheckResult check_os(CheckContext& ctx);
CheckResult check_node(CheckContext& ctx);
CheckResult check_npm(CheckContext& ctx);
CheckOutcome check_tool(CheckContext& ctx, const std::string& tool_id);
CheckOutcome check_env_vars(CheckContext& ctx);
CheckResult check_cc_switch(CheckContext& ctx);
CheckResult check_codex_app(CheckContext& ctx);
// Windows: the install location of the newest installed Codex app package, if any.
std::optional<std::string> codex_app_install_location(const Env& env);
CheckResult check_windows_terminal(CheckContext& ctx);
CheckResult check_network(CheckContext& ctx, CheckId id);  // network_npm, network_gateway, network_github

std::optional<std::string> plist_short_version(const std::string& plist_text);
std::vector<FixAction> cc_switch_fixes(const CcSwitchSpec& spec);
namespace net { struct MirrorProbe; }
// "<id>: <url> → HTTP <status> (<latency> ms)" and its shorter forms.
std::string probe_line(const net::MirrorProbe& probe);

std::vector<std::string> node_candidates(const CheckContext& ctx);
std::vector<FixAction> node_fixes(const AppConfig& config);

// Environment-variable inspection.
std::string mask_value(std::string_view text);
std::vector<std::string> startup_files(Platform platform, const std::string& home);
struct StartupAssignment {
  std::string name;
  size_t line_number = 0;  // 1-based
  std::string line;
};
std::vector<StartupAssignment> scan_startup_file(const std::string& path, const std::vector<std::string>& names);
std::vector<StartupAssignment> scan_startup_text(const std::string& text, const std::vector<std::string>& names);
// Names whose trimmed, upper-cased form ends in _API_KEY, _BASE_URL, _AUTH_TOKEN or _API_BASE.
bool is_conflicting_name(std::string_view name);
}  // namespace qv
