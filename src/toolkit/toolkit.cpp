// Status, plans and runs of the Zuroz Ader EV toolkit.
#include "toolkit/toolkit.hpp"


#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/digest.hpp"
#include "core/logging.hpp"
#include "checks/checks.hpp"
#include "core/file_io.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "install/install.hpp"
#include "jobs/jobs.hpp"
#include "net/download.hpp"
#include "process/runner.hpp"

namespace qv::toolkit {

namespace fs = std::filesystem;

namespace {

// Works out what the toolkit can do on this machine, turns an action into an exact PowerShell
// command, and runs that command as a job. Status is gathered first, a plan is built from it, and
// starting rebuilds the plan from scratch and goes on only if the command text is unchanged. The
// archive is hashed for the status and again just before unpacking. No state is kept between
// calls: the host description and the disk decide each result.
constexpr std::array<std::string_view, 3> kActionNames = {"install", "verify", "restore"};
constexpr std::chrono::seconds kInstallTimeLimit{1200};
constexpr std::chrono::seconds kScriptTimeLimit{600};
const jobs::JobEvents kFastUiEvents{kFastUiOutputEvent, kFastUiDoneEvent};

// These codes serve both as the status's blocked code and as the text of unsupported errors. The
// not-installed code appears only in errors, because a missing installation does not block an
// install.
constexpr const char* kBlockedNotWindows = "guide:fastui.blocked.not_windows";
constexpr const char* kBlockedToolkitMissing = "guide:fastui.blocked.toolkit_missing";
constexpr const char* kBlockedCodexAppMissing = "guide:fastui.blocked.codex_app_missing";
constexpr const char* kBlockedNotInstalled = "guide:fastui.blocked.not_installed";

auto logger() { return log::get("fast_ui"); }

std::string join(const std::string& dir, const std::string& name) { return path_join(dir, name); }

std::string install_root(const ToolkitHost& host) {
  if (host.local_app_data.empty()) return "";
  return join(join(host.local_app_data, "Quillmarsh"), "ZurozAderEV");
}

std::string archive_path(const ToolkitHost& host) {
  if (host.resource_dir.empty()) return "";
  return join(join(host.resource_dir, "resources"), kArchiveName);
}

// The last folder is the one the archive itself must contain, since unpacking happens in its
// parent. The version level keeps the files of different toolkit versions apart.
Result<std::string> extraction_dir(const ToolkitHost& host) {
  if (host.cache_dir.empty()) return AppError::other("app cache dir: the application cache directory is unknown");
  return join(join(join(host.cache_dir, "codex-fast-ui"), kToolkitVersion), kToolkitFolder);
}

// Binary mode keeps the bytes exactly as stored, which the digest depends on. An empty file gives
// an empty string, not an error, because only the input stream is checked after the copy.
Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  if (!in) return AppError::io(std::strerror(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return AppError::io("read failed");
  return bytes.str();
}

// The archive's bytes, read once, when their digest matches the built-in one.
// Unreadable and differing archives are logged; one that cannot be located is not.
std::optional<std::string> checked_archive_bytes(const ToolkitHost& host, const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = read_whole_file(path);
  if (!bytes) {
    logger()->warn("codex fast-ui toolkit unreadable at {}: {}", redact(path), bytes.error().text);
    return std::nullopt;
  }
  const std::string digest = sha256_hex(*bytes);
  if (!net::digests_match(digest, host.expected_sha256)) {
    logger()->warn("codex fast-ui toolkit hash mismatch, got {}", digest);
    return std::nullopt;
  }
  return std::move(*bytes);
}

// Reads and hashes the whole archive on each call, then discards the bytes; a caller that wants to
// unpack must use checked_archive_bytes and keep its result.
bool archive_matches(const ToolkitHost& host, const std::string& path) {
  return checked_archive_bytes(host, path).has_value();
}

// The checked bytes in a file of our own, created new in our own cache folder:
// tar reads what was checked, whatever happens to the resource file meanwhile.
Result<std::string> private_copy(const std::string& bytes, const fs::path& dir) {
  const std::string path = path_to_utf8(dir / path_from_utf8(".toolkit-" + random_uuid() + ".zip"));
  File file = File::create_new(path, 0600);
  if (!file) return AppError::io(file.failure().reason);
  if (!file.write_all(bytes) || !file.close()) {
    // The reason is copied out first because the next line replaces the object that holds it. The
    // handle is let go before the removal, as Windows can refuse to delete an open file.
    const std::string reason = file.failure().reason;
    file = File();
    remove_file_quietly(path);
    return AppError::io(reason);
  }
  return path;
}

std::optional<std::string> codex_app_location(const ToolkitHost& host) {
  // Calling an empty std::function would throw, so a host without a probe counts as having no app.
  if (!host.codex_app_probe) return std::nullopt;
  auto location = host.codex_app_probe();
  if (!location || location->empty() || !is_directory(join(*location, "app"))) return std::nullopt;
  return location;
}

// What a plan runs, next to the plan as shown.
struct PreparedRun {
  FastUiPlan plan;
  std::vector<std::string> args;
  std::string script;
  std::chrono::seconds time_limit{kScriptTimeLimit};
};

// The platform test must come first: on other systems the status returns early with its remaining
// flags false, and a later test would report the wrong reason. Only install needs the desktop app,
// so restore still passes when the app is gone but the marker file remains.
std::optional<std::string> refusal(Action action, const FastUiStatus& status) {
  if (!status.supported) return kBlockedNotWindows;
  if (!status.toolkit_available) return kBlockedToolkitMissing;
  if (action == Action::install && !status.codex_app_found) return kBlockedCodexAppMissing;
  if (action != Action::install && !status.installed) return kBlockedNotInstalled;
  return std::nullopt;
}

// Used for both planning and starting, so the two command texts can be compared. It only reads the
// machine's state; unpacking is left to the start.
Result<PreparedRun> prepare(Action action, const ToolkitHost& host) {
  const FastUiStatus status = fast_ui_status(host);
  if (auto code = refusal(action, status)) return AppError::unsupported(*code);
  PreparedRun run;
  run.plan.action = action;
  run.plan.reinstall = action == Action::install && status.installed;
  QV_TRY(extract_to, extraction_dir(host));
  // Only an install can get here without a root: the other actions need the marker file, which is
  // never found when the root is empty.
  if (status.install_root.empty()) return AppError::other("local app-data directory unavailable");

  // Install runs from the unpacked archive, which need not exist yet while planning. Verify and
  // restore run the copy in the install root, so restore becomes restore.ps1 there.
  run.script = action == Action::install ? join(*extract_to, "install.ps1")
                                         : join(status.install_root, std::string(action_name(action)) + ".ps1");
  // PowerShell hands everything after -File and its path to the script, so its own switches must
  // stand before it and the script's parameters are appended after it.
  run.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", run.script};
  if (action == Action::install) {
    run.args.insert(run.args.end(), {"-OutputRoot", status.install_root});
    if (run.plan.reinstall) run.args.push_back("-Force");
    run.time_limit = kInstallTimeLimit;
  }
  run.plan.display_command = install::display_command("powershell.exe", run.args);
  run.plan.install_root = status.install_root;
  run.plan.shortcut_path = status.shortcut_path;
  run.plan.toolkit_sha256 = net::normalize_digest(host.expected_sha256);
  return run;
}

// Unpacks the checked archive bytes next to the previous copy, replacing its files.
Status extract(const std::string& archive_bytes, const std::string& extract_to, const Env& env) {
  // The archive carries the toolkit folder itself, so tar is pointed at the parent; unpacking into
  // the folder would nest it one level too deep.
  const fs::path parent = path_from_utf8(extract_to).parent_path();
  if (parent.empty()) return AppError::other("toolkit cache path has no parent");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return AppError::io(ec.message());
  QV_TRY(copy, private_copy(archive_bytes, parent));
  RunSpec spec = RunSpec::of("tar", {"-xf", *copy, "-C", path_to_utf8(parent)});
  // The spec holds only a pointer, so the environment must outlive the run.
  spec.inherited = &env;
  auto out = run(spec);
  // Removed before the result is looked at, so a failed run does not skip the cleanup. An error
  // from the removal is ignored and does not fail the extraction.
  fs::remove(path_from_utf8(*copy), ec);
  if (!out) return out.error();
  if (!out->succeeded()) return AppError::command_failed("tar", out->exit_code, redact(trim(out->stderr_text)));
  // A zero exit code does not prove the expected layout, so the script is looked for as well.
  if (!is_regular_file(join(extract_to, "install.ps1")))
    return AppError::other("toolkit archive did not contain install.ps1");
  return ok_status();
}

json nullable(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

// The enum value is the index, so the name table must keep the order of the enumerators: restore
// is 2 and gives the third name.
std::string_view action_name(Action action) { return kActionNames[static_cast<size_t>(action)]; }

// The match is exact and case-sensitive: "verify" is found, "Verify" gives nothing.
std::optional<Action> parse_action(std::string_view name) {
  for (size_t i = 0; i < kActionNames.size(); ++i)
    if (kActionNames[i] == name) return static_cast<Action>(i);
  return std::nullopt;
}

// A missing home gives an empty string, not a relative path. Outside Windows and macOS,
// XDG_DATA_HOME wins when set; otherwise a home of /home/me gives /home/me/.local/share.
std::string local_app_data_dir(Platform platform, const Env& env) {
  switch (platform) {
    case Platform::windows: return env.get_or_empty("LOCALAPPDATA");
    case Platform::macos: return env.home.empty() ? "" : join(env.home, "Library/Application Support");
    default: {
      std::string xdg = env.get_or_empty("XDG_DATA_HOME");
      if (!xdg.empty()) return xdg;
      return env.home.empty() ? "" : join(env.home, ".local/share");
    }
  }
}

ToolkitHost local_host(const Env& env, const std::string& cache_dir, const std::string& resource_dir) {
  ToolkitHost host;
  host.env = env;
  host.local_app_data = local_app_data_dir(host.platform, env);
  host.cache_dir = cache_dir;
  host.resource_dir = resource_dir;
  // The environment is captured by value, so the probe still works after the caller's reference is
  // gone.
  host.codex_app_probe = [env] { return codex_app_install_location(env); };
  return host;
}

FastUiStatus fast_ui_status(const ToolkitHost& host) {
  FastUiStatus s;
  s.install_root = install_root(host);
  s.shortcut_path = join(s.install_root, kShortcutName);
  // Other platforms stop here with the paths filled in, without probing for the app or hashing the
  // archive.
  if (host.platform != Platform::windows) {
    s.blocked_code = kBlockedNotWindows;
    return s;
  }
  s.supported = true;
  s.codex_app_path = codex_app_location(host);
  s.codex_app_found = s.codex_app_path.has_value();
  s.toolkit_available = archive_matches(host, archive_path(host));
  // Without a root the marker would be looked for in the working folder.
  s.installed = !s.install_root.empty() && is_regular_file(join(s.install_root, kMarkerName));
  // A missing toolkit takes precedence over a missing app, in the same order as refusal. This code
  // describes what blocks an install; verify and restore may still be allowed when it names the
  // app.
  if (!s.toolkit_available) s.blocked_code = kBlockedToolkitMissing;
  else if (!s.codex_app_found) s.blocked_code = kBlockedCodexAppMissing;
  return s;
}

Result<FastUiPlan> plan_fast_ui(Action action, const ToolkitHost& host) {
  QV_TRY(run, prepare(action, host));
  return run->plan;
}

Result<std::string> start_fast_ui(const FastUiPlan& received, const ToolkitHost& host, FastUiJobContext context) {
  QV_TRY(fresh, prepare(received.action, host));
  // If the marker file appeared after a first-install plan was made, the fresh command gains
  // -Force and the old plan is refused. What runs is built from the fresh arguments, never from
  // the received text.
  if (fresh->plan.display_command != received.display_command)
    return AppError::invalid_input("fast-ui plan does not match the current machine state");

  const std::string archive = archive_path(host);
  if (archive.empty()) return AppError::other("toolkit resource: the resource directory is unknown");
  if (host.before_unpack_check) host.before_unpack_check();
  // Read and checked again right before extraction, and only those bytes are
  // unpacked: nothing of a changed archive is unpacked or run.
  auto checked = checked_archive_bytes(host, archive);
  if (!checked) return AppError::unsupported(kBlockedToolkitMissing);
  QV_TRY(extract_to, extraction_dir(host));
  if (auto extracted = extract(*checked, *extract_to, host.env); !extracted) return extracted.error();
  // This matters for verify and restore, whose script lies in the install root and not in the
  // unpacked folder; extract has already confirmed the install script.
  if (!is_regular_file(fresh->script)) return AppError::unsupported(kBlockedNotInstalled);

  jobs::JobSpec job;
  job.kind = "fast_ui";
  job.title = "codex fast-ui";
  job.label = std::string(action_name(received.action));
  job.program = "powershell.exe";
  job.args = fresh->args;
  job.env = host.env;
  // Only the shown text is redacted; the job's arguments stay complete, and the comparison above
  // used the unredacted text.
  job.display = redact(fresh->plan.display_command);
  job.time_limit = fresh->time_limit;
  job.announce_command = true;
  return jobs::start_job(std::move(job), context.jobs, context.events, kFastUiEvents);
}

json to_json(const FastUiStatus& s) {
  return json{{"supported", s.supported},
              {"toolkitVersion", kToolkitVersion},
              {"testedCodexBuild", kTestedCodexBuild},
              {"toolkitAvailable", s.toolkit_available},
              {"codexAppFound", s.codex_app_found},
              {"codexAppPath", nullable(s.codex_app_path)},
              {"installed", s.installed},
              {"installRoot", s.install_root},
              {"shortcutPath", s.shortcut_path},
              {"blockedCode", nullable(s.blocked_code)}};
}

json to_json(const FastUiPlan& p) {
  return json{{"action", action_name(p.action)},
              {"displayCommand", p.display_command},
              {"installRoot", p.install_root},
              {"shortcutPath", p.shortcut_path},
              {"toolkitVersion", kToolkitVersion},
              {"toolkitSha256", p.toolkit_sha256},
              {"reinstall", p.reinstall}};
}

Result<FastUiPlan> plan_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    FastUiPlan p;
    auto action = parse_action(jr::req_str(o, "", "action"));
    // jr::fail must leave the lambda, because the next line dereferences the action.
    if (!action) jr::fail("unknown variant at action");
    p.action = *action;
    p.display_command = jr::req_str(o, "", "displayCommand");
    p.install_root = jr::req_str(o, "", "installRoot");
    p.shortcut_path = jr::req_str(o, "", "shortcutPath");
    // Read only to require that it is present and a string; the plan has no field for it.
    jr::req_str(o, "", "toolkitVersion");
    p.toolkit_sha256 = jr::req_str(o, "", "toolkitSha256");
    p.reinstall = jr::req_bool(o, "", "reinstall");
    return p;
  });
}

}  // namespace qv::toolkit
