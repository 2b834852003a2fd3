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
    default:
      return AppError::unsupported("the installer source of " + std::string(target_id(target)) +
                                   " is not available in this version");
  }
}

}  // namespace

void register_install_commands(CommandRegistry& registry) {
  registry.add("plan_install", plan_install_command);
  registry.add("start_install", start_install_command);
  registry.add("cancel_install", cancel_install_command);
  registry.add("fetch_installer_release", fetch_installer_release_command);
}

}  // namespace qv
