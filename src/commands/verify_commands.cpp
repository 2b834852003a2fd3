// Commands of the verification service: the diagnosis rules.
#include "app/logging.hpp"
#include "commands/registry.hpp"
#include "verify/diagnosis.hpp"

namespace qv {

namespace {

Result<json> diagnose_command(const Args& args, CommandContext& ctx) {
  auto request = diagnose_request_from_json(args.object("request"));
  if (!request) args.fail("request", request.error().text);

  auto diagnoses = diagnose(*request, ctx.state->config, ctx.state->env);
  log::get("verify")->debug("diagnose: {} symptom(s), snapshot {}, {} diagnosis(es)", request->symptoms.size(),
                            request->snapshot ? "given" : "absent", diagnoses.size());
  return to_json(diagnoses);
}

}  // namespace

void register_verify_commands(CommandRegistry& registry) { registry.add("diagnose", diagnose_command); }

}  // namespace qv
