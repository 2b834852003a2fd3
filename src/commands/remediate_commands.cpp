// PATH repair and environment-variable clean-up: plan, then apply after the
// user confirmed. Applying rebuilds the plan from the machine.
#include "commands/registry.hpp"
#include "remediate/remediate.hpp"

namespace qv {

namespace {

// If `dir` cannot be read, read_arguments turns the reader's error into an ArgumentError, so the
// call is rejected before any planning starts.
struct PathRepairArgs {
  std::string dir;
  static PathRepairArgs read(const json& a) { return {jr::req_str(a, "", "dir")}; }
};

// The caller sends back the plan it got from the planning command, under the key `plan`.
// path_repair_plan_from_json decodes it before the handler runs.
struct ApplyPathRepairArgs {
  PathRepairPlan plan;
  static ApplyPathRepairArgs read(const json& a) {
    return {jr::req_record(a, "", "plan", &path_repair_plan_from_json)};
  }
};

struct CaFileArgs {
  std::string file;
  static CaFileArgs read(const json& a) { return {jr::req_str(a, "", "file")}; }
};

struct ApplyCaFileArgs {
  CaFilePlan plan;
  static ApplyCaFileArgs read(const json& a) { return {jr::req_record(a, "", "plan", &ca_file_plan_from_json)}; }
};

// Takes a list, so one plan can cover several variables.
struct EnvCleanupArgs {
  std::vector<std::string> names;
  static EnvCleanupArgs read(const json& a) { return {jr::req_str_list(a, "", "names")}; }
};

struct ApplyEnvCleanupArgs {
  EnvCleanupPlan plan;
  static ApplyEnvCleanupArgs read(const json& a) {
    return {jr::req_record(a, "", "plan", &env_cleanup_plan_from_json)};
  }
};

// Builds a new context for each call from the configuration and environment held in AppState; no
// context is kept between the plan call and the apply call.
RemediateContext machine(const CommandContext& c) {
  return RemediateContext::for_machine(c.state->config, c.state->env);
}

Result<PathRepairPlan> plan_path_repair_command(const PathRepairArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return plan_path_repair(args.dir, ctx);
}

// An error in the returned Result reaches the caller as a failed outcome, unlike an undecodable
// plan, which is rejected.
Result<PathRepairResult> apply_path_repair_command(const ApplyPathRepairArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return apply_path_repair(args.plan, ctx);
}

Result<CaFilePlan> plan_ca_file_command(const CaFileArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return plan_ca_file(args.file, ctx);
}

// Answers with the same record type as apply_path_repair_command, so a change to PathRepairResult
// affects both commands.
Result<PathRepairResult> apply_ca_file_command(const ApplyCaFileArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return apply_ca_file(args.plan, ctx);
}

Result<EnvCleanupPlan> plan_env_cleanup_command(const EnvCleanupArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return plan_env_cleanup(args.names, ctx);
}

Result<EnvCleanupResult> apply_env_cleanup_command(const ApplyEnvCleanupArgs& args, CommandContext& c) {
  auto ctx = machine(c);
  return apply_env_cleanup(args.plan, ctx);
}

}  // namespace

// None of these passes traits, so each counts as emitting no events and starting no job: its
// answer is the final result. The strings are what callers send, so renaming one breaks them.
void register_remediate_commands(CommandRegistry& registry) {
  registry.add("plan_path_repair", plan_path_repair_command);
  registry.add("apply_path_repair", apply_path_repair_command);
  registry.add("plan_ca_file", plan_ca_file_command);
  registry.add("apply_ca_file", apply_ca_file_command);
  registry.add("plan_env_cleanup", plan_env_cleanup_command);
  registry.add("apply_env_cleanup", apply_env_cleanup_command);
}

}  // namespace qv
