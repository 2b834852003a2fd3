#pragma once
// What a tool will really send to the gateway: the address, key, model and
// authentication header read from the tool's own configuration and a new
// terminal's environment — not from the configure page. Verification probes
// with exactly these, so that "working" means the tool itself will work.
#include <map>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "probe/probe.hpp"

namespace qv {

struct ToolConnection {
  std::string tool;
  bool configured = false;  // an address and a key: without either the tool reaches no company gateway
  std::string base_url;     // what the tool puts in front of its request path
  std::string base_url_from;
  std::string api_key;  // memory only: never written to JSON, logs or results
  std::string key_from;
  std::string model;  // empty: the tool's own default
  std::string model_from;
  GatewayProtocol protocol = GatewayProtocol::responses;
  AuthHeader auth = AuthHeader::bearer;
};
// The record shown to the user: the key masked, each value with where it came from.
json to_json(const ToolConnection& gateway);

// The probe the tool's own request amounts to.
GatewayProbeRequest probe_request_of(const ToolConnection& gateway);

using EnvMap = EnvVars;

// Codex: `model_provider` names a [model_providers.<id>] table whose base_url,
// wire_api and experimental_bearer_token (or env_key, a variable of the new
// terminal) are what Codex uses; it posts to <base_url>/responses.
ToolConnection codex_connection(const std::optional<std::string>& config_toml, const EnvMap& fresh,
                          const std::string& config_display);
// Claude Code: ANTHROPIC_BASE_URL, ANTHROPIC_AUTH_TOKEN (sent as a Bearer token) or
// ANTHROPIC_API_KEY (sent as x-api-key) and ANTHROPIC_MODEL, from the `env` block of
// its settings file (which CC Switch writes), else from the new terminal; it posts
// to <base_url>/v1/messages.
ToolConnection claude_connection(const std::optional<std::string>& settings_json, const EnvMap& fresh,
                           const std::string& settings_display);

// The tool's files read from `env.home` and the given new-terminal environment.
ToolConnection read_tool_connection(const std::string& tool, const AppConfig& config, const Env& env, const EnvMap& fresh);

}  // namespace qv
