// Commands of the environment checks: the full run and a single check.
#include "checks/checks.hpp"
#include "commands/registry.hpp"

namespace qv {

namespace {

// Runs the environment checks, all of them or one picked by id. Each call builds its own context
// from the state's config, environment and HTTP client, so two calls share no context. The full
// run also gets the event sink; the single check just returns its result.
constexpr const char* kCheckProgress = "checks://progress";

struct RunCheckArgs {
  CheckId id;
  static RunCheckArgs read(const json& a) { return {jr::req_variant(a, "", "id", parse_check_id)}; }
};

Result<EnvSnapshot> run_env_checks_command(const NoArgs&, CommandContext& c) {
  auto ctx = CheckContext::for_machine(c.state->config, c.state->env, c.state->http);
  return run_env_checks(*ctx, c.events);
}

Result<CheckResult> run_env_check_command(const RunCheckArgs& args, CommandContext& c) {
  auto ctx = CheckContext::for_machine(c.state->config, c.state->env, c.state->http);
  return run_env_check(args.id, *ctx);
}

}  // namespace

void register_check_commands(CommandRegistry& registry) {
  // The event is declared for this command alone, because it is the one that passes `c.events` on.
  registry.add("run_env_checks", run_env_checks_command, {.events = {kCheckProgress}});
  registry.add("run_env_check", run_env_check_command);
}

}  // namespace qv
