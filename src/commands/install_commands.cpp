// Install plans and jobs, and the installer releases the install page downloads.
#include "commands/registry.hpp"
#include "core/redact.hpp"
#include "install/install.hpp"
#include "install/jobs.hpp"
#include "install/machine.hpp"
#include "install/downloaded.hpp"
#include "install/release.hpp"
#include "install/sources.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"
#include "platform/session.hpp"

namespace qv {

namespace {

using namespace install;

InstallTarget target_argument(const Args& args) {
  std::string id = args.string("target");
  auto target = parse_target(id);
  if (!target) args.fail("target", "unknown variant `" + id + "`");
  return *target;
}

Result<json> plan_install_command(const Args& args, CommandContext& c) {
  InstallTarget target = target_argument(args);
  auto exclude = args.optional_string("excludeRegistry");
  LocalInstallMachine machine(*c.state);
  auto plan = plan_install(target, exclude, machine, c.state->config);
  if (!plan) return plan.error();
  return to_json(*plan);
}

Result<json> start_install_command(const Args& args, CommandContext& c) {
  auto plan = install_plan_from_json(args.object("plan"));
  if (!plan) args.fail("plan", plan.error().text);
  LocalInstallMachine machine(*c.state);
  auto checked = check_plan(*plan, machine, c.state->config);
  if (!checked) return checked.error();

  JobSpec job;
  job.label = std::string(target_id(checked->target));
  job.program = checked->program;
  job.args = checked->args;
  job.env = c.state->env;
  job.display = redact(display_command(checked->program, checked->args));
  job.success_code = [code = checked->explanation_code](int32_t exit) { return exit_means_success(exit, code); };
  std::string id = start_job(std::move(job), c.state->jobs, c.events, kInstallEvents);
  return json{{"jobId", id}};
}

Result<json> cancel_install_command(const Args& args, CommandContext& c) {
  auto cancelled = c.state->jobs->cancel(args.string("jobId"));
  if (!cancelled) return cancelled.error();
  return json(nullptr);
}

Result<json> fetch_installer_release_command(const Args& args, CommandContext& c) {
  InstallTarget target = target_argument(args);
  const AppState& s = *c.state;
  if (!s.http) return AppError::network("the HTTP client is not available");
  auto choice = net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
  switch (target) {
    case InstallTarget::codex:
    case InstallTarget::claude_code:
      return AppError::invalid_input("npm packages are installed by command, not downloaded");
    case InstallTarget::node: {
      auto release = fetch_node_release(choice.node_dist, *s.http, kBuildPlatform, kBuildArch);
      if (!release) return release.error();
      return to_json(*release);
    }
    case InstallTarget::cc_switch: {
      auto release = fetch_cc_switch_release(s.config.cc_switch, *s.http, kBuildPlatform, kBuildArch);
      if (!release) return release.error();
      return to_json(*release);
    }
    case InstallTarget::codex_app: {
      auto release = codex_app_release(s.config.codex_app, kBuildPlatform, kBuildArch);
      if (!release) return release.error();
      return to_json(*release);
    }
  }
  return AppError::other("unknown install target");
}

// {} → the verified Node.js binary archive, where the platform has no installer (Linux).
Result<json> fetch_node_archive_command(const Args&, CommandContext& c) {
  const AppState& s = *c.state;
  if (!s.http) return AppError::network("the HTTP client is not available");
  auto choice = net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
  auto release = fetch_node_release(choice.node_dist, *s.http, kBuildPlatform, kBuildArch, NodeFile::archive);
  if (!release) return release.error();
  return to_json(*release);
}

std::string downloads_of(const CommandContext& c) {
  return c.state->paths.cache_dir.empty() ? "" : net::download_dir(c.state->paths.cache_dir);
}

// {target, path, sha256?} → InstallPlan
Result<json> plan_installer_run_command(const Args& args, CommandContext& c) {
  InstallTarget target = target_argument(args);
  auto plan = plan_installer_run(target, downloads_of(c), args.string("path"), args.optional_string("sha256"),
                                 kBuildPlatform);
  if (!plan) return plan.error();
  return to_json(*plan);
}

// {path, sha256?} → null
Result<json> open_downloaded_file_command(const Args& args, CommandContext& c) {
  auto opened = open_downloaded_file(downloads_of(c), args.string("path"), args.optional_string("sha256"),
                                     *c.state->opener);
  if (!opened) return opened.error();
  return json(nullptr);
}

// {path} → null
Result<json> show_downloaded_file_command(const Args& args, CommandContext& c) {
  auto shown = show_downloaded_file(downloads_of(c), args.string("path"), *c.state->opener);
  if (!shown) return shown.error();
  return json(nullptr);
}

// {path} → AppImagePlacement
Result<json> plan_appimage_placement_command(const Args& args, CommandContext& c) {
  auto plan = plan_appimage_placement(downloads_of(c), args.string("path"), c.state->env.home, kBuildPlatform);
  if (!plan) return plan.error();
  return to_json(*plan);
}

// {plan: AppImagePlacement} → {destination, backup}
Result<json> apply_appimage_placement_command(const Args& args, CommandContext& c) {
  auto plan = record_argument(args, "plan", &appimage_placement_from_json);
  auto placed = apply_appimage_placement(plan, downloads_of(c), c.state->env.home, kBuildPlatform);
  if (!placed) return placed.error();
  return to_json(*placed);
}

}  // namespace

void register_install_commands(CommandRegistry& registry) {
  registry.add("plan_install", plan_install_command);
  registry.add("start_install", start_install_command);
  registry.add("cancel_install", cancel_install_command);
  registry.add("fetch_installer_release", fetch_installer_release_command);
  registry.add("fetch_node_archive", fetch_node_archive_command);
  registry.add("plan_installer_run", plan_installer_run_command);
  registry.add("open_downloaded_file", open_downloaded_file_command);
  registry.add("show_downloaded_file", show_downloaded_file_command);
  registry.add("plan_appimage_placement", plan_appimage_placement_command);
  registry.add("apply_appimage_placement", apply_appimage_placement_command);
}

}  // namespace qv
