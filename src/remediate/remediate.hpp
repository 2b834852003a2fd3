#pragma once
// Confirmed repairs: adding a directory to the user's PATH and removing
// conflicting environment variables at their source. Every change is planned
// first; applying rebuilds the plan from the machine and refuses one that differs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/checks.hpp"
#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "platform/registry.hpp"
#include "process/runner.hpp"

namespace qv {

// Everything the repairs read of the machine.
struct RemediateContext {
  AppConfig config;
  Env env;  // home, SHELL, PATH and the process environment
  Platform platform = kBuildPlatform;
  std::shared_ptr<RegistryEditor> registry;  // Windows only
  // Windows: where a registry value is saved before a repair rewrites it (the
  // application's settings folder); empty: no backup can be made.
  std::string backup_dir;
  // Whether a directory exists; replaceable so Windows paths can be tested here.
  std::function<bool(const std::string&)> directory_exists;

  static RemediateContext for_machine(const AppConfig& config, const Env& env, Platform platform = kBuildPlatform);
};

// ---- PATH repair ----

struct PathRepairPlan {
  std::string dir;
  std::string platform;
  std::string location;
  std::string display_command;
  bool already_present = false;
  bool creates_backup = false;
};

struct PathRepairResult {
  bool changed = false;
  std::string location;
  std::optional<std::string> backup_path;
};

json to_json(const PathRepairPlan& plan);
json to_json(const PathRepairResult& result);
// Strict reading: every member required; the error text names the wrong one.
Result<PathRepairPlan> path_repair_plan_from_json(const json& value);

Result<PathRepairPlan> plan_path_repair(const std::string& dir, RemediateContext& ctx);
Result<PathRepairResult> apply_path_repair(const PathRepairPlan& plan, RemediateContext& ctx);

// The start-up file (full path) a PATH line goes to, chosen from SHELL.
std::string startup_file_for_shell(Platform platform, const Env& env);
// The line appended to that file for `dir`.
std::string path_line(const std::string& startup_file, const std::string& dir);
// POSIX shell quoting for commands shown to the user to paste: `text` as one
// single-quoted word, and a word quoted only when it needs to be ("~/" kept
// outside the quotes so that it still expands).
std::string single_quoted(const std::string& text);
std::string shell_argument(const std::string& text);
// The command that appends `line` to `file` as typed into a shell.
std::string append_command(const std::string& line, const std::string& file);
// Whether `dir` is one of the entries of a PATH value, after normalising both.
bool path_list_contains(Platform platform, const std::string& path_value, const std::string& dir);

// Tells running programs the environment keys changed; a failure is a warning only.
void broadcast_settings_change(RegistryEditor& registry);

// ---- The company's root certificate for the tools ----
// NODE_EXTRA_CA_CERTS (npm, Claude Code, every Node.js program) and QUILLMARSH_EXTRA_CA_CERTS
// (this program) set to a certificate file IT gave the user: lines appended to the start-up
// file, or user values in the Windows registry. Both add to the trusted roots; neither turns
// a check off.

inline const std::vector<std::string> kCaFileVariables = {"NODE_EXTRA_CA_CERTS", "QUILLMARSH_EXTRA_CA_CERTS"};

struct CaFilePlan {
  std::string file;
  std::vector<std::string> variables;
  std::string platform;
  std::string location;
  std::string display_command;
  bool already_present = false;
  bool creates_backup = false;
  bool operator==(const CaFilePlan&) const = default;
};
json to_json(const CaFilePlan& plan);
Result<CaFilePlan> ca_file_plan_from_json(const json& value);

// Refuses a path that is not absolute, not a readable regular file, or holds no PEM certificate.
Result<CaFilePlan> plan_ca_file(const std::string& file, RemediateContext& ctx);
Result<PathRepairResult> apply_ca_file(const CaFilePlan& plan, RemediateContext& ctx);

// ---- Environment-variable clean-up ----

enum class CleanupAction {
  delete_user_registry,
  delete_machine_registry,
  comment_out_rc_line,
  launchctl_unsetenv,
  none,
};
std::string_view cleanup_action_name(CleanupAction action);

struct EnvCleanupItem {
  std::string name;
  EnvVarSource source;
  std::optional<std::string> value;
  std::optional<std::string> line;
  CleanupAction action = CleanupAction::none;
  std::string display_command;

  // name ← location: how results and logs name an item, never by its value.
  std::string label() const;
};

struct EnvCleanupPlan {
  std::string platform;
  std::vector<EnvCleanupItem> items;
  bool requires_admin = false;
};

struct EnvCleanupResult {
  std::vector<std::string> removed;
  std::vector<std::string> failed;
  std::vector<std::string> backups;
};

json to_json(const EnvCleanupItem& item);
json to_json(const EnvCleanupPlan& plan);
json to_json(const EnvCleanupResult& result);
Result<EnvCleanupPlan> env_cleanup_plan_from_json(const json& value);

// Whether a requested name may be cleaned up: a conflicting suffix and one of
// the configured names to inspect (ignoring case).
bool is_cleanable_name(std::string_view name, const AppConfig& config);

// The value a start-up file line assigns to `name`, quotes removed.
std::optional<std::string> assigned_value(const std::string& line, const std::string& name);

// The line at `number` commented out with its ending kept, or nothing when
// the text has fewer lines.
std::optional<std::string> comment_out_line(const std::string& text, size_t number);

Result<EnvCleanupPlan> plan_env_cleanup(const std::vector<std::string>& names, RemediateContext& ctx);
Result<EnvCleanupResult> apply_env_cleanup(const EnvCleanupPlan& plan, RemediateContext& ctx);

}  // namespace qv
