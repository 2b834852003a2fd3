// Commands of the gateway check and setup verification: the live probe, the
// model list, the verify step and the terminal re-check.
#include "commands/registry.hpp"
#include "platform/process_list.hpp"
#include "probe/probe.hpp"
#include "verify/setup.hpp"

namespace qv {

namespace {

GatewayProbeRequest read_request(const Args& args) {
  auto request = probe_request_from_json(args.object("request"));
  if (!request) args.fail("request", request.error().text);
  return std::move(*request);
}

const net::HttpClient* gateway_client(const CommandContext& ctx) { return ctx.state->gateway_http.get(); }

AppError no_client() { return AppError::network("the gateway HTTP client is not available"); }

Result<json> test_connectivity_command(const Args& args, CommandContext& ctx) {
  GatewayProbeRequest request = read_request(args);
  const net::HttpClient* client = gateway_client(ctx);
  if (!client) return no_client();
  return to_json(test_connectivity(request, ctx.state->config, *client));
}

Result<json> list_gateway_models_command(const Args& args, CommandContext& ctx) {
  GatewayProbeRequest request = read_request(args);
  const net::HttpClient* client = gateway_client(ctx);
  if (!client) return no_client();
  return to_json(list_gateway_models(request, *client));
}

Result<json> verify_setup_command(const Args& args, CommandContext& ctx) {
  auto request = verify_request_from_json(args.object("request"));
  if (!request) args.fail("request", request.error().text);
  auto processes = make_process_list();
  VerifyContext verify{ctx.state->config, ctx.state->env, gateway_client(ctx), *processes, kBuildPlatform};
  return to_json(verify_setup(*request, verify));
}

Result<json> list_running_terminals_command(const Args&, CommandContext&) {
  auto processes = make_process_list();
  return to_json(scan_terminals(*processes, kBuildPlatform));
}

}  // namespace

void register_probe_commands(CommandRegistry& registry) {
  registry.add("test_connectivity", test_connectivity_command);
  registry.add("list_gateway_models", list_gateway_models_command);
  registry.add("verify_setup", verify_setup_command);
  registry.add("list_running_terminals", list_running_terminals_command);
}

}  // namespace qv
