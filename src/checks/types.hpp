#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/session.hpp"

namespace qv {

// The check catalogue, in its fixed order.
enum class CheckId {
  os,
  windows_terminal,
  node,
  npm,
  codex,
  claude_code,
  cc_switch,
  codex_app,
  env_vars,
  network_npm,
  network_gateway,
  network_github,
};
inline constexpr size_t kCheckCount = 12;
const std::array<CheckId, kCheckCount>& all_check_ids();
std::string_view check_id_name(CheckId id);      // "claude_code"
std::string_view check_log_name(CheckId id);     // "ClaudeCode"
std::optional<CheckId> parse_check_id(std::string_view name);

enum class CheckStatus { pass, warn, fail, skipped };
std::string_view check_status_name(CheckStatus s);
std::optional<CheckStatus> parse_check_status(std::string_view name);
// The worst status among non-skipped ones; skipped only when all are.
CheckStatus overall_status(const std::vector<CheckStatus>& statuses);

using Params = std::map<std::string, std::string>;  // written with sorted keys

namespace fix {
struct OpenUrl {
  std::string url;
  std::string label_code;
};
struct GoToStep {
  std::string step;
};
struct Install {
  std::string tool;
};
struct Instructions {
  std::string code;
  Params params;
};
struct RepairPath {
  std::string dir;
};
struct CleanEnvVars {
  std::vector<std::string> names;
};
struct OpenSystemUri {
  std::string uri;
};
struct Rerun {};
// Point the tools at the company's root certificate (the user names the file).
struct SetCaFile {};
}  // namespace fix

using FixAction = std::variant<fix::OpenUrl, fix::GoToStep, fix::Install, fix::Instructions,
                               fix::RepairPath, fix::CleanEnvVars, fix::OpenSystemUri, fix::Rerun, fix::SetCaFile>;

struct CheckResult {
  std::string id;
  CheckStatus status = CheckStatus::pass;
  std::string code;
  Params params;
  std::vector<std::string> details;
  std::vector<FixAction> fixes;
  uint64_t duration_ms = 0;
};

CheckResult new_result(CheckStatus status, std::string code);

struct ToolInfo {
  std::string id;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
  bool on_path = false;
  std::optional<std::string> npm_global_bin;
};

struct EnvVarSource {
  std::string kind;  // process, user_registry, machine_registry, shell_rc, launchctl
  std::string location;
};

struct EnvVarFinding {
  std::string name;
  bool present_in_session = false;
  std::optional<std::string> value_masked;
  std::vector<EnvVarSource> sources;
};

struct EnvSnapshot {
  OsInfo os;
  std::vector<ToolInfo> tools;
  std::vector<EnvVarFinding> env_vars;
  std::vector<CheckResult> checks;
  CheckStatus overall = CheckStatus::skipped;
  std::string generated_at;
};

json params_to_json(const Params& params);  // keys in sorted order
json to_json(const FixAction& fix);
json to_json(const CheckResult& result);
json to_json(const ToolInfo& info);
json to_json(const EnvVarSource& source);
json to_json(const EnvVarFinding& finding);
json to_json(const EnvSnapshot& snapshot);

// Strict reading: every member required, enumerations checked. The error text
// names the member that is wrong.
Result<FixAction> fix_action_from_json(const json& value);
Result<CheckResult> check_result_from_json(const json& value);
Result<ToolInfo> tool_info_from_json(const json& value);
Result<EnvVarFinding> env_var_finding_from_json(const json& value);
Result<OsInfo> os_info_from_json(const json& value);
Result<EnvSnapshot> env_snapshot_from_json(const json& value);

// RFC 3339 in UTC with "+00:00" and milliseconds, e.g. 2026-12-15T02:03:04.567+00:00.
std::string rfc3339_now();

}  // namespace qv
