// Commands of the verification service: the diagnosis rules.
#include "core/logging.hpp"
#include "commands/registry.hpp"
#include "verify/diagnosis.hpp"

namespace qv {

namespace {

// The whole request sits under one `request` member and is decoded before the handler runs.
struct DiagnoseArgs {
  DiagnoseRequest request;
  static DiagnoseArgs read(const json& a) { return {jr::req_record(a, "", "request", &diagnose_request_from_json)}; }
};

Result<std::vector<Diagnosis>> diagnose_command(const DiagnoseArgs& args, CommandContext& ctx) {
  auto diagnoses = diagnose(args.request, ctx.state->config, ctx.state->env);
  // Logs counts and whether a snapshot was given, not the symptoms themselves, and an absent
  // snapshot is accepted.
  log::get("verify")->debug("diagnose: {} symptom(s), snapshot {}, {} diagnosis(es)", args.request.symptoms.size(),
                            args.request.snapshot ? "given" : "absent", diagnoses.size());
  return diagnoses;
}

}  // namespace

// No traits are passed: the diagnoses come back in the reply itself.
void register_verify_commands(CommandRegistry& registry) { registry.add("diagnose", diagnose_command); }

}  // namespace qv
