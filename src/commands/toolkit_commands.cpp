// The Zuroz Ader EV toolkit: status, a plan per action, and the confirmed run as a job.
#include "commands/registry.hpp"
#include "toolkit/toolkit.hpp"

namespace qv {

namespace {

using namespace toolkit;

// Each handler derives the host anew from AppState, so status, plan and start all use the same
// environment, cache directory and resource directory.
ToolkitHost host_of(const AppState& s) { return local_host(s.env, s.paths.cache_dir, s.paths.resource_dir); }

struct PlanArgs {
  Action action;
  // Text that parse_action does not recognise is rejected, and the last string tells the caller
  // which values are accepted.
  static PlanArgs read(const json& a) {
    return {jr::req_variant(a, "", "action", parse_action, "one of `install`, `verify`, `restore`")};
  }
};

struct StartArgs {
  FastUiPlan plan;
  static StartArgs read(const json& a) { return {jr::req_record(a, "", "plan", &plan_from_json)}; }
};

// Encodes the status itself; encode_result passes a json result through unchanged.
Result<json> codex_fast_ui_status_command(const NoArgs&, CommandContext& c) {
  return to_json(fast_ui_status(host_of(*c.state)));
}

Result<FastUiPlan> plan_codex_fast_ui_command(const PlanArgs& args, CommandContext& c) {
  return plan_fast_ui(args.action, host_of(*c.state));
}

Result<json> start_codex_fast_ui_command(const StartArgs& args, CommandContext& c) {
  // If the job cannot be started, the error is returned here and the caller gets no jobId.
  QV_TRY(id, start_fast_ui(args.plan, host_of(*c.state), {c.state->jobs, c.events}));
  return json{{"jobId", *id}};
}

}  // namespace

void register_toolkit_commands(CommandRegistry& registry) {
  registry.add("codex_fast_ui_status", codex_fast_ui_status_command);
  registry.add("plan_codex_fast_ui", plan_codex_fast_ui_command);
  // The traits must match what the handler does: job says that the reply is only an id, and events
  // lists where the outcome will appear.
  registry.add("start_codex_fast_ui", start_codex_fast_ui_command,
               {.events = {kFastUiOutputEvent, kFastUiDoneEvent}, .job = true});
}

}  // namespace qv
