// PATH repair and environment-variable clean-up: plan, then apply after the
// user confirmed. Applying rebuilds the plan from the machine.
#include "commands/registry.hpp"
#include "remediate/remediate.hpp"

namespace qv {

namespace {

RemediateContext machine(const CommandContext& c) {
  return RemediateContext::for_machine(c.state->config, c.state->env);
}

Result<json> plan_path_repair_command(const Args& args, CommandContext& c) {
  std::string dir = args.string("dir");
  auto ctx = machine(c);
  auto plan = plan_path_repair(dir, ctx);
  if (!plan) return plan.error();
  return to_json(*plan);
}

Result<json> apply_path_repair_command(const Args& args, CommandContext& c) {
  PathRepairPlan plan = record_argument(args, "plan", &path_repair_plan_from_json);
  auto ctx = machine(c);
  auto result = apply_path_repair(plan, ctx);
  if (!result) return result.error();
  return to_json(*result);
}

Result<json> plan_env_cleanup_command(const Args& args, CommandContext& c) {
  auto names = args.string_list("names");
  auto ctx = machine(c);
  auto plan = plan_env_cleanup(names, ctx);
  if (!plan) return plan.error();
  return to_json(*plan);
}

Result<json> apply_env_cleanup_command(const Args& args, CommandContext& c) {
  EnvCleanupPlan plan = record_argument(args, "plan", &env_cleanup_plan_from_json);
  auto ctx = machine(c);
  auto result = apply_env_cleanup(plan, ctx);
  if (!result) return result.error();
  return to_json(*result);
}

}  // namespace

void register_remediate_commands(CommandRegistry& registry) {
  registry.add("plan_path_repair", plan_path_repair_command);
  registry.add("apply_path_repair", apply_path_repair_command);
  registry.add("plan_env_cleanup", plan_env_cleanup_command);
  registry.add("apply_env_cleanup", apply_env_cleanup_command);
}

}  // namespace qv
