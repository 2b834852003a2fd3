// Commands of the done page's terminal: the plan (the exact command line and its folder), and
// the start after the user confirmed it, which makes the plan again and refuses one that differs.
#include "commands/registry.hpp"
#include "core/logging.hpp"
#include "core/platform.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/terminal_launch.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kTerminalGrace{1500};

struct PlanTerminalArgs {
  std::string tool;
  std::string dir;
  static PlanTerminalArgs read(const json& a) { return {jr::req_str(a, "", "tool"), jr::req_str(a, "", "dir")}; }
};

struct StartTerminalArgs {
  TerminalLaunchPlan plan;
  static StartTerminalArgs read(const json& a) {
    return {jr::req_record(a, "", "plan", &terminal_launch_plan_from_json)};
  }
};

// The tool's command as the preset names it, or the tools' own names.
std::string tool_command(const AppConfig& config, const std::string& tool) {
  if (const ToolSpec* spec = config.tool(tool); spec && !trim(spec->binary).empty()) return trim(spec->binary);
  return tool == "codex" ? "codex" : "claude";
}

Result<TerminalLaunchPlan> plan_for(const std::string& tool, const std::string& dir, const AppState& s) {
  return plan_terminal_launch(kBuildPlatform, machine_terminal_facts(s.env), s.env, tool, tool_command(s.config, tool),
                              dir);
}

Result<TerminalLaunchPlan> plan_terminal_command(const PlanTerminalArgs& args, CommandContext& c) {
  return plan_for(args.tool, args.dir, *c.state);
}

// The first member in which two plans differ, for the refusal's text.
std::string first_difference(const TerminalLaunchPlan& sent, const TerminalLaunchPlan& now) {
  const json a = to_json(sent), b = to_json(now);
  for (const auto& [key, value] : a.items())
    if (b.value(key, json()) != value) return key;
  return "plan";
}

Result<Unit> start_terminal_command(const StartTerminalArgs& args, CommandContext& c) {
  QV_TRY(now, plan_for(args.plan.tool, args.plan.dir, *c.state));
  if (!(*now == args.plan))
    return AppError::invalid_input("the terminal plan no longer matches this machine (" +
                                   first_difference(args.plan, *now) + "); make the plan again");
  QV_TRY(started, start_terminal(*now, kTerminalGrace));
  log::get("")->info("terminal opened for {} in {}: {}", now->tool, redact(now->dir), redact(now->display_command));
  return Unit{};
}

}  // namespace

void register_launch_commands(CommandRegistry& registry) {
  registry.add("plan_terminal_launch", plan_terminal_command);
  registry.add("start_terminal_launch", start_terminal_command);
}

}  // namespace qv
