// Commands of the gateway check and setup verification: the live probe, the
// model list, the verify step and the terminal re-check.
#include "commands/registry.hpp"
#include "platform/process_list.hpp"
#include "probe/probe.hpp"
#include "verify/setup.hpp"

namespace qv {

namespace {

// Checks the gateway and the finished setup. The connectivity test and the model list take the
// same request and need the gateway client, so both stop with a network error when there is none.
// The verify step combines config, environment, client and running processes in one context. The
// terminal list looks at processes alone and can be asked for again at any time.
struct ProbeArgs {
  GatewayProbeRequest request;
  static ProbeArgs read(const json& a) { return {jr::req_record(a, "", "request", &probe_request_from_json)}; }
};

struct VerifyArgs {
  VerifyRequest request;
  static VerifyArgs read(const json& a) { return {jr::req_record(a, "", "request", &verify_request_from_json)}; }
};

// A borrowed pointer: the state keeps ownership, and the result is null when the state has no
// gateway client, so test it before dereferencing.
const net::HttpClient* gateway_client(const CommandContext& ctx) { return ctx.state->gateway_http.get(); }

// Separate from the general client's error, so the message tells which of the two clients is
// absent.
AppError no_client() { return AppError::network("the gateway HTTP client is not available"); }

Result<ConnectivityReport> test_connectivity_command(const ProbeArgs& args, CommandContext& ctx) {
  const net::HttpClient* client = gateway_client(ctx);
  if (!client) return no_client();
  return test_connectivity(args.request, ctx.state->config, *client);
}

Result<ModelList> list_gateway_models_command(const ProbeArgs& args, CommandContext& ctx) {
  const net::HttpClient* client = gateway_client(ctx);
  if (!client) return no_client();
  return list_gateway_models(args.request, *client);
}

Result<VerifyResult> verify_setup_command(const VerifyArgs& args, CommandContext& ctx) {
  auto processes = make_process_list();
  // The client goes in as a pointer and may be null, so a missing one does not end the command
  // here as it does in the two above. `processes` owns the list and has to live until
  // `verify_setup` returns.
  VerifyContext verify{ctx.state->config, ctx.state->env, gateway_client(ctx), *processes, kBuildPlatform};
  return verify_setup(args.request, verify);
}

Result<std::vector<TerminalProcess>> list_running_terminals_command(const NoArgs&, CommandContext&) {
  // Made anew for each call, so a re-check does not reuse the list object of an earlier one.
  auto processes = make_process_list();
  return scan_terminals(*processes, kBuildPlatform);
}

}  // namespace

void register_probe_commands(CommandRegistry& registry) {
  registry.add("test_connectivity", test_connectivity_command);
  registry.add("list_gateway_models", list_gateway_models_command);
  registry.add("verify_setup", verify_setup_command);
  registry.add("list_running_terminals", list_running_terminals_command);
}

}  // namespace qv
