// Commands exposing the gateway-address and API-key rules directly.
#include "commands/registry.hpp"
#include "guide/gateway_rules.hpp"

namespace qv {

namespace {

// "claude-code" speaks the Anthropic protocol; Codex speaks the preset's.
GatewayProtocol protocol_for_tool(const Args& args, const AppConfig& config) {
  std::string tool = args.string("tool");
  if (tool == "claude-code") return GatewayProtocol::anthropic_messages;
  if (tool != "codex")
    args.fail("tool", "unknown variant `" + tool + "`, expected `codex` or `claude-code`");
  return config.gateway.protocol;
}

Result<json> preview_effective_url(const Args& args, CommandContext& ctx) {
  const AppConfig& config = ctx.state->config;
  std::string url = args.string("url");
  GatewayProtocol protocol = protocol_for_tool(args, config);
  return to_json(effective_url(url, protocol, config));
}

Result<json> validate_api_key_command(const Args& args, CommandContext&) {
  return to_json(validate_api_key(args.string("key")));
}

}  // namespace

void register_guide_commands(CommandRegistry& registry) {
  registry.add("preview_effective_url", preview_effective_url);
  registry.add("validate_api_key", validate_api_key_command);
}

}  // namespace qv
