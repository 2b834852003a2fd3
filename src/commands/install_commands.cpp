// Install plans and jobs, and the installer releases the install page downloads.
#include "commands/registry.hpp"
#include "core/redact.hpp"
#include "install/install.hpp"
#include "install/jobs.hpp"
#include "install/machine.hpp"
#include "install/release.hpp"
#include "net/mirror_probe.hpp"
#include "platform/session.hpp"

namespace qv {

namespace {

using namespace install;

InstallTarget read_target(const json& a) { return jr::req_variant(a, "", "target", parse_target); }

struct PlanInstallArgs {
  InstallTarget target;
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

Result<InstallPlan> plan_install_command(const PlanInstallArgs& args, CommandContext& c) {
  LocalInstallMachine machine(*c.state);
  return plan_install(args.target, args.exclude_registry, machine, c.state->config);
}

Result<json> start_install_command(const StartInstallArgs& args, CommandContext& c) {
  LocalInstallMachine machine(*c.state);
  QV_TRY(checked, check_plan(args.plan, machine, c.state->config));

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

Result<Unit> cancel_install_command(const CancelInstallArgs& args, CommandContext& c) {
  return c.state->jobs->cancel(args.job_id);
}

Result<InstallerRelease> fetch_installer_release_command(const InstallerReleaseArgs& args, CommandContext& c) {
  const AppState& s = *c.state;
  if (!s.http) return AppError::network("the HTTP client is not available");
  auto choice = net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
  switch (args.target) {
    case InstallTarget::codex:
    case InstallTarget::claude_code:
      return AppError::invalid_input("npm packages are installed by command, not downloaded");
    case InstallTarget::node:
      return fetch_node_release(choice.node_dist, *s.http, kBuildPlatform, kBuildArch);
    default:
      return AppError::unsupported("the installer source of " + std::string(target_id(args.target)) +
                                   " is not available in this version");
  }
}

}  // namespace

void register_install_commands(CommandRegistry& registry) {
  registry.add("plan_install", plan_install_command);
  registry.add("start_install", start_install_command,
               {.events = {kInstallEvents.output, kInstallEvents.done}, .job = true});
  registry.add("cancel_install", cancel_install_command);
  registry.add("fetch_installer_release", fetch_installer_release_command);
}

}  // namespace qv
