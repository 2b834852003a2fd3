#pragma once
// The Zuroz Ader EV toolkit for the Codex desktop client (Windows): its status,
// a plan per action and the confirmed run as a job. The archive ships among the
// program's resources and is checked against the digest built into the program
// before anything is extracted or run.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv::jobs {
class JobRegistry;
}

namespace qv::toolkit {

inline constexpr const char* kToolkitVersion = "2026.08.19-minimal";
// The events a toolkit job reports through.
inline constexpr const char* kFastUiOutputEvent = "fastui://output";
inline constexpr const char* kFastUiDoneEvent = "fastui://done";
inline constexpr const char* kTestedCodexBuild = "OpenAI.Codex 26.814.5167.0";
inline constexpr const char* kArchiveName = "ZurozAderEV-Minimal-2026.08.19.zip";
inline constexpr const char* kToolkitFolder = "ZurozAderEV-Minimal-2026.08.19";
inline constexpr const char* kMarkerName = "patch-install.json";
inline constexpr const char* kShortcutName = "Zuroz Ader EV.lnk";

// The SHA-256 of the archive this build ships, computed when it was built.
extern const char* const kArchiveSha256;

enum class Action { install, verify, restore };
std::string_view action_name(Action action);
std::optional<Action> parse_action(std::string_view name);

struct FastUiStatus {
  bool supported = false;
  bool toolkit_available = false;
  bool codex_app_found = false;
  std::optional<std::string> codex_app_path;
  bool installed = false;
  std::string install_root;
  std::string shortcut_path;
  std::optional<std::string> blocked_code;
};
json to_json(const FastUiStatus& status);

struct FastUiPlan {
  Action action = Action::install;
  std::string display_command;
  std::string install_root;
  std::string shortcut_path;
  std::string toolkit_sha256;
  bool reinstall = false;
};
json to_json(const FastUiPlan& plan);
// Reads a plan as the interface sends it back; only `action` and
// `displayCommand` are used by start, the rest must still be well-formed.
Result<FastUiPlan> plan_from_json(const json& value);

// What the toolkit reads of the machine. Tests fill it with a sandbox and fakes.
struct ToolkitHost {
  Platform platform = kBuildPlatform;
  Env env;                     // PATH for tar and powershell.exe; the jobs' environment
  std::string local_app_data;  // "" when it cannot be determined
  std::string cache_dir;       // the application cache directory; "" when unknown
  std::string resource_dir;    // the archive is resources/<name> below it; "" when unknown
  std::string expected_sha256 = kArchiveSha256;
  // The install location of the newest installed Codex app package, if any.
  std::function<std::optional<std::string>()> codex_app_probe;
  // Called at start between the plan's checks and the last read of the archive
  // (tests change the archive there); nothing when unset.
  std::function<void()> before_unpack_check;
};

// The host of this machine: the build platform, the program's folders and the
// Codex app probe of the environment checks.
ToolkitHost local_host(const Env& env, const std::string& cache_dir, const std::string& resource_dir);

// The local application-data folder of a platform; "" when unknown.
std::string local_app_data_dir(Platform platform, const Env& env);

FastUiStatus fast_ui_status(const ToolkitHost& host);
Result<FastUiPlan> plan_fast_ui(Action action, const ToolkitHost& host);

struct FastUiJobContext {
  std::shared_ptr<jobs::JobRegistry> jobs;
  EventSink& events;
};
// Rebuilds the plan, checks the archive, extracts it and starts the job.
// Returns the job id; the outcome arrives as "fastui://output" and "fastui://done".
Result<std::string> start_fast_ui(const FastUiPlan& received, const ToolkitHost& host, FastUiJobContext context);

}  // namespace qv::toolkit
