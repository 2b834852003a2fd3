// Install plans and jobs, the installer releases the install page downloads, and
// what the page does with a downloaded file.
#include "commands/registry.hpp"
#include "core/redact.hpp"
#include "install/downloaded.hpp"
#include "install/install.hpp"
#include "jobs/jobs.hpp"
#include "install/machine.hpp"
#include "install/node_archive.hpp"
#include "install/release.hpp"
#include "install/sources.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"
#include "platform/session.hpp"
#include "remediate/remediate.hpp"

namespace qv {

namespace {

using namespace install;
using jobs::JobSpec;
using jobs::start_job;

// Carries the install page from choice to result: planning a command install and running it as a
// job, finding installer releases, and opening or placing downloaded files. Work that changes the
// machine is split into a plan the page shows and a second command that takes the plan back. Since
// that plan has passed through the page, it is checked or handed over with this machine's own
// folders and platform. Commands on downloaded files share one download folder, derived from the
// cache folder.
LocalInstallMachine::Sources machine_sources(const AppState& state) {
  return {state.config, state.env, state.http, state.paths.cache_dir};
}

InstallTarget read_target(const json& a) { return jr::req_variant(a, "", "target", parse_target); }

struct PlanInstallArgs {
  InstallTarget target;
  // Stays nullopt when the page sends none, so the planner can tell "exclude nothing" from a given
  // registry.
  std::optional<std::string> exclude_registry;
  static PlanInstallArgs read(const json& a) { return {read_target(a), jr::optional_str(a, "", "excludeRegistry")}; }
};

struct StartInstallArgs {
  InstallPlan plan;
  static StartInstallArgs read(const json& a) { return {jr::req_record(a, "", "plan", &install_plan_from_json)}; }
};

struct CancelInstallArgs {
  std::string job_id;
  static CancelInstallArgs read(const json& a) { return {jr::req_str(a, "", "jobId")}; }
};

struct InstallerReleaseArgs {
  InstallTarget target;
  static InstallerReleaseArgs read(const json& a) { return {read_target(a)}; }
};

struct PlanInstallerRunArgs {
  InstallTarget target;
  std::string path;
  std::optional<std::string> sha256;
  static PlanInstallerRunArgs read(const json& a) {
    return {read_target(a), jr::req_str(a, "", "path"), jr::optional_str(a, "", "sha256")};
  }
};

struct NodeArchiveArgs {
  std::string path;
  std::string sha256;
  static NodeArchiveArgs read(const json& a) { return {jr::req_str(a, "", "path"), jr::req_str(a, "", "sha256")}; }
};

struct ApplyNodeArchiveArgs {
  NodeArchivePlan plan;
  // The keys `plan` and `path` are the ones the planning command answers with, so the page can
  // send that answer back as it came.
  PathRepairPlan path;
  static ApplyNodeArchiveArgs read(const json& a) {
    return {jr::req_record(a, "", "plan", &node_archive_plan_from_json),
            jr::req_record(a, "", "path", &path_repair_plan_from_json)};
  }
};

struct DownloadedFileArgs {
  std::string path;
  std::optional<std::string> sha256;
  static DownloadedFileArgs read(const json& a) { return {jr::req_str(a, "", "path"), jr::optional_str(a, "", "sha256")}; }
};

struct PathArgs {
  std::string path;
  static PathArgs read(const json& a) { return {jr::req_str(a, "", "path")}; }
};

struct ApplyAppImageArgs {
  AppImagePlacement plan;
  static ApplyAppImageArgs read(const json& a) { return {jr::req_record(a, "", "plan", &appimage_placement_from_json)}; }
};

Result<InstallPlan> plan_install_command(const PlanInstallArgs& args, CommandContext& c) {
  LocalInstallMachine machine(machine_sources(*c.state));
  return plan_install(args.target, args.exclude_registry, machine, c.state->config);
}

Result<json> start_install_command(const StartInstallArgs& args, CommandContext& c) {
  LocalInstallMachine machine(machine_sources(*c.state));
  // The plan from the page is only the input of this check. Everything the job runs below is taken
  // from `checked`, and must stay so, or the check would not cover what is started.
  QV_TRY(checked, check_plan(args.plan, machine, c.state->config));

  JobSpec job;
  job.label = std::string(target_id(checked->target));
  job.program = checked->program;
  job.args = checked->args;
  job.env = c.state->env;
  // Only the text for display is redacted; `job.args` keeps the real values, which the process
  // needs.
  job.display = redact(display_command(checked->program, checked->args));
  // The lambda holds its own copy of the code, because the job can ask for it after this function
  // has returned and `checked` is gone.
  job.success_code = [code = checked->explanation_code](int32_t exit) { return exit_means_success(exit, code); };
  // Returns with the job's id rather than its outcome; the outcome arrives through the install
  // events, and the id is what `cancel_install` takes.
  std::string id = start_job(std::move(job), c.state->jobs, c.events, kInstallEvents);
  return json{{"jobId", id}};
}

// Install and toolkit jobs, and downloads (whose job id the page chose).
Result<Unit> cancel_install_command(const CancelInstallArgs& args, CommandContext& c) {
  // Jobs are tried first. Only `job_not_found` leads on to the downloads; any other error is
  // returned as it is. An id that neither side knows ends as `job_not_found`, the first answer.
  auto cancelled = c.state->jobs->cancel(args.job_id);
  if (!cancelled && cancelled.error().kind == ErrorKind::job_not_found && net::cancel_download(args.job_id))
    return Unit{};
  return cancelled;
}

Result<InstallerRelease> fetch_installer_release_command(const InstallerReleaseArgs& args, CommandContext& c) {
  const AppState& s = *c.state;
  // The client may be null, so this has to come before the mirror probe, which dereferences it.
  if (!s.http) return AppError::network("the HTTP client is not available");
  auto choice = net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a target added later.
  switch (args.target) {
    case InstallTarget::codex:
    case InstallTarget::claude_code:
      return AppError::invalid_input("npm packages are installed by command, not downloaded");
    case InstallTarget::node:
      return fetch_node_release(choice.node_dist, *s.http, kBuildPlatform, kBuildArch);
    case InstallTarget::cc_switch:
      return fetch_cc_switch_release(s.config.cc_switch, *s.http, kBuildPlatform, kBuildArch);
    case InstallTarget::codex_app:
      // Takes no client: this release is worked out from the preset, platform and architecture.
      return codex_app_release(s.config.codex_app, kBuildPlatform, kBuildArch);
  }
  return AppError::other("unknown install target");
}

// The verified Node.js binary archive, where the platform has no installer (Linux).
Result<InstallerRelease> fetch_node_archive_command(const NoArgs&, CommandContext& c) {
  const AppState& s = *c.state;
  if (!s.http) return AppError::network("the HTTP client is not available");
  auto choice = net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
  // Same mirror choice and lookup as the `node` target above; `NodeFile::archive` is what asks for
  // the archive instead of the installer.
  return fetch_node_release(choice.node_dist, *s.http, kBuildPlatform, kBuildArch, NodeFile::archive);
}

// No cache folder gives an empty string, not a path built from nothing, so callers must expect an
// empty download folder.
std::string downloads_of(const CommandContext& c) {
  return c.state->paths.cache_dir.empty() ? "" : net::download_dir(c.state->paths.cache_dir);
}

Result<InstallPlan> plan_installer_run_command(const PlanInstallerRunArgs& args, CommandContext& c) {
  // The checksum stays optional here, unlike in the Node.js archive commands, where the page has
  // to send one.
  return plan_installer_run(args.target, downloads_of(c), args.path, args.sha256, kBuildPlatform);
}

Status open_downloaded_file_command(const DownloadedFileArgs& args, CommandContext& c) {
  return open_downloaded_file(downloads_of(c), args.path, args.sha256, *c.state->opener);
}

Status show_downloaded_file_command(const PathArgs& args, CommandContext& c) {
  return show_downloaded_file(downloads_of(c), args.path, *c.state->opener);
}

Result<AppImagePlacement> plan_appimage_placement_command(const PathArgs& args, CommandContext& c) {
  return plan_appimage_placement(downloads_of(c), args.path, c.state->env.home, kBuildPlatform);
}

Result<json> apply_appimage_placement_command(const ApplyAppImageArgs& args, CommandContext& c) {
  // The download folder and home are taken from the state again, not from the plan, so the page's
  // copy does not decide which folders count as this machine's.
  QV_TRY(placed, apply_appimage_placement(args.plan, downloads_of(c), c.state->env.home, kBuildPlatform));
  return to_json(*placed);
}

// The Node.js plan and the PATH plan for its bin folder, shown together and confirmed once.
// The bin folder may not exist yet: the PATH plan is made as if it did, since applying the
// Node.js plan creates it before the PATH plan is applied (and re-derived).
Result<json> plan_node_archive_install_command(const NodeArchiveArgs& args, CommandContext& c) {
  QV_TRY(plan, plan_node_archive_install(downloads_of(c), args.path, args.sha256, c.state->env.home, kBuildPlatform,
                                         kBuildArch));
  auto ctx = RemediateContext::for_machine(c.state->config, c.state->env);
  // The captures are evaluated before the assignment, so `exists` is the original check and the
  // lambda does not call itself. With a `bin_dir` of `/home/u/node/bin`, that path answers true
  // without a look at the disk, and any other path still goes to the original check.
  ctx.directory_exists = [exists = ctx.directory_exists, created = plan->bin_dir](const std::string& dir) {
    return dir == created || exists(dir);
  };
  QV_TRY(path, plan_path_repair(plan->bin_dir, ctx));
  return json{{"plan", to_json(*plan)}, {"path", to_json(*path)}};
}

Result<json> apply_node_archive_install_command(const ApplyNodeArchiveArgs& args, CommandContext& c) {
  // The two plans arrive separately, so they are matched before anything is changed. The
  // comparison is of plain text: `/a/bin` and `/a/bin/` count as different and end here with
  // nothing installed.
  if (args.path.dir != args.plan.bin_dir)
    return AppError::invalid_input("the PATH plan is not for the Node.js plan's bin folder");
  // Must run before the PATH step: the context below uses the ordinary folder check, without the
  // planning command's exception, so the bin folder has to exist by then. If the PATH step fails,
  // its error is returned with the Node.js files already in place.
  QV_TRY(installed, apply_node_archive_install(args.plan, downloads_of(c), c.state->env.home, kBuildPlatform, kBuildArch));
  auto ctx = RemediateContext::for_machine(c.state->config, c.state->env);
  QV_TRY(path, apply_path_repair(args.path, ctx));
  return json{{"installed", to_json(*installed)}, {"path", to_json(*path)}};
}

}  // namespace

void register_install_commands(CommandRegistry& registry) {
  registry.add("plan_install", plan_install_command);
  // The declared events have to match the `kInstallEvents` that the handler gives to `start_job`.
  registry.add("start_install", start_install_command,
               {.events = {kInstallEvents.output, kInstallEvents.done}, .job = true});
  registry.add("cancel_install", cancel_install_command);
  registry.add("fetch_installer_release", fetch_installer_release_command);
  registry.add("fetch_node_archive", fetch_node_archive_command);
  registry.add("plan_installer_run", plan_installer_run_command);
  registry.add("open_downloaded_file", open_downloaded_file_command);
  registry.add("show_downloaded_file", show_downloaded_file_command);
  registry.add("plan_appimage_placement", plan_appimage_placement_command);
  registry.add("apply_appimage_placement", apply_appimage_placement_command);
  registry.add("plan_node_archive_install", plan_node_archive_install_command);
  registry.add("apply_node_archive_install", apply_node_archive_install_command);
}

}  // namespace qv
