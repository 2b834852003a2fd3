#pragma once
// Install plans: what `plan_install` proposes, what `start_install` accepts,
// and the installer commands for downloaded files. The rules take the platform
// as a value; the machine is read through InstallMachine.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "jobs/jobs.hpp"

namespace qv::install {

inline const jobs::JobEvents kInstallEvents{"install://output", "install://done"};

enum class InstallTarget { node, codex, claude_code, cc_switch, codex_app };

std::string_view target_id(InstallTarget t);         // "node", "codex", "claude-code", …
std::string_view target_title(InstallTarget t);      // "Node", "Codex", "ClaudeCode", …
std::optional<InstallTarget> parse_target(std::string_view id);
std::string_view platform_title(Platform p);         // "Windows", "Macos", "Linux", "Unknown"

struct InstallPlan {
  InstallTarget target = InstallTarget::codex;
  std::string program;             // "" for a plan that runs nothing
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // always empty in our plans
  std::string display_command;
  std::optional<MirrorEntry> registry;
  bool requires_admin = false;
  std::string explanation_code;
  std::optional<std::string> download_url;
  std::optional<std::string> installer_path;
  // The digest of the installer file when the plan was made; the run re-checks it.
  std::optional<std::string> installer_sha256;
};
json to_json(const InstallPlan& plan);
// Strict: exactly the members to_json writes, each of its type.
Result<InstallPlan> install_plan_from_json(const json& value);

// How a command line is shown to people; never used to run anything.
std::string display_word(std::string_view word);
std::string display_command(const std::string& program, const std::vector<std::string>& args);

// Last path component, lower-cased, without its extension: "C:\\…\\NPM.CMD" → "npm".
std::string program_base_name(std::string_view program);

// What plan_install learned about the machine.
struct PlanFacts {
  Platform platform = kBuildPlatform;
  std::optional<std::string> brew_path;
  std::string npm_program = "npm";  // the path found, or the bare name
  bool prefix_writable = true;
  MirrorEntry registry;    // the npm registry chosen by the probe
  MirrorEntry node_mirror; // the Node.js mirror chosen by the probe
};
Result<InstallPlan> build_plan(InstallTarget target, const PlanFacts& facts, const AppConfig& config);

// The Node.js page both node plans show: the mirror's download page, else its address.
std::optional<std::string> node_download_url(const MirrorEntry& mirror);

// The plan that runs a downloaded installer file (already resolved).
Result<InstallPlan> installer_plan(InstallTarget target, const std::string& resolved_path, Platform platform);

// The canonical form of `path` when it names a regular file directly inside
// `download_dir`; else invalid_input "path is outside the app downloads directory".
Result<std::string> resolve_downloaded_file(const std::string& download_dir, const std::string& path);
// Windows canonical paths carry a verbatim prefix ("\\?\C:\…", "\\?\UNC\host\…"); shown without it.
std::string without_verbatim_prefix(const std::string& path);

// Directories searched for npm besides a new terminal's PATH.
std::vector<std::string> npm_extra_dirs(Platform platform, const Env& env);

// Whether npm's global prefix can be written, tested by creating a file in
// the folder npm would write to. `tested` is that folder.
struct PrefixWritability {
  bool writable = true;
  std::string tested;
};
PrefixWritability test_prefix_writable(const std::string& prefix);

// The parts of the machine that planning and starting read. One real
// implementation; tests use fakes or point it at a sandbox.
class InstallMachine {
 public:
  virtual ~InstallMachine() = default;
  virtual Platform platform() const = 0;
  virtual std::optional<std::string> find_brew() = 0;
  virtual std::optional<std::string> find_npm() = 0;
  virtual std::optional<std::string> npm_prefix() = 0;
  virtual std::pair<MirrorEntry, MirrorEntry> choose_mirrors(const std::optional<std::string>& excluded) = 0;
  virtual std::string download_dir() = 0;  // "" when the cache directory is unknown
};

// Whether npm's global prefix on this machine can be written (true when unknown).
bool npm_prefix_writable(InstallMachine& machine);

Result<InstallPlan> plan_install(InstallTarget target, const std::optional<std::string>& exclude_registry,
                                 InstallMachine& machine, const AppConfig& config);

// What start_install will run: rebuilt from the checks, never copied from the plan.
struct CheckedCommand {
  std::string program;
  std::vector<std::string> args;
  InstallTarget target = InstallTarget::codex;
  std::string explanation_code;
};
// The checks of start_install, in their order; the first failure is returned.
Result<CheckedCommand> check_plan(const InstallPlan& plan, InstallMachine& machine, const AppConfig& config);

// Exit code 3010 of the Windows Node.js installer means "restart pending".
bool exit_means_success(int32_t exit_code, const std::string& explanation_code);

}  // namespace qv::install
