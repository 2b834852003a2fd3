// Commands exposing the gateway-address and API-key rules directly.
#include "commands/registry.hpp"
#include "guide/gateway_rules.hpp"

namespace qv {

namespace {

// Lets the page try the gateway-address and API-key rules without saving anything here. The
// address preview picks a protocol from the tool and passes it with the config to the rule; the
// key check passes the key alone.
enum class PreviewTool { codex, claude_code };

// The match is exact and uses a hyphen where the enumerator has an underscore: `claude-code` is
// accepted, `claude_code` and `Codex` give nullopt.
std::optional<PreviewTool> preview_tool_from_name(const std::string& name) {
  if (name == "codex") return PreviewTool::codex;
  if (name == "claude-code") return PreviewTool::claude_code;
  return std::nullopt;
}

struct PreviewUrlArgs {
  std::string url;
  PreviewTool tool;
  static PreviewUrlArgs read(const json& a) {
    return {jr::req_str(a, "", "url"),
            jr::req_variant(a, "", "tool", preview_tool_from_name, "`codex` or `claude-code`")};
  }
};

struct ValidateKeyArgs {
  std::string key;
  static ValidateKeyArgs read(const json& a) { return {jr::req_str(a, "", "key")}; }
};

Result<UrlPreview> preview_effective_url(const PreviewUrlArgs& args, CommandContext& ctx) {
  const AppConfig& config = ctx.state->config;
  // Claude Code speaks the Anthropic protocol; Codex speaks the preset's.
  GatewayProtocol protocol =
      args.tool == PreviewTool::claude_code ? GatewayProtocol::anthropic_messages : config.gateway.protocol;
  return effective_url(args.url, protocol, config);
}

// Needs neither config nor state, so the context stays unnamed; the key goes straight to the rule
// and is not stored here.
Result<KeyValidation> validate_api_key_command(const ValidateKeyArgs& args, CommandContext&) {
  return validate_api_key(args.key);
}

}  // namespace

void register_guide_commands(CommandRegistry& registry) {
  registry.add("preview_effective_url", preview_effective_url);
  registry.add("validate_api_key", validate_api_key_command);
}

}  // namespace qv
