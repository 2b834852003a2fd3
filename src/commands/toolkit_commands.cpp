// The Zuroz Ader EV toolkit: status, a plan per action, and the confirmed run as a job.
#include "commands/registry.hpp"
#include "toolkit/toolkit.hpp"

namespace qv {

namespace {

using namespace toolkit;

ToolkitHost host_of(const AppState& s) { return local_host(s.env, s.paths.cache_dir, s.paths.resource_dir); }

Action action_argument(const Args& args) {
  std::string name = args.string("action");
  auto action = parse_action(name);
  if (!action) args.fail("action", "unknown variant, expected one of `install`, `verify`, `restore`");
  return *action;
}

Result<json> codex_fast_ui_status_command(const Args&, CommandContext& c) {
  return to_json(fast_ui_status(host_of(*c.state)));
}

Result<json> plan_codex_fast_ui_command(const Args& args, CommandContext& c) {
  auto plan = plan_fast_ui(action_argument(args), host_of(*c.state));
  if (!plan) return plan.error();
  return to_json(*plan);
}

Result<json> start_codex_fast_ui_command(const Args& args, CommandContext& c) {
  FastUiPlan plan = record_argument(args, "plan", &plan_from_json);
  auto id = start_fast_ui(plan, host_of(*c.state), {c.state->jobs, c.events});
  if (!id) return id.error();
  return json{{"jobId", *id}};
}

}  // namespace

void register_toolkit_commands(CommandRegistry& registry) {
  registry.add("codex_fast_ui_status", codex_fast_ui_status_command);
  registry.add("plan_codex_fast_ui", plan_codex_fast_ui_command);
  registry.add("start_codex_fast_ui", start_codex_fast_ui_command);
}

}  // namespace qv
