/*
 * Works out the address, key, model and protocol a tool would use, and records the source of the
 * first three. read_tool_connection finds the tool's file and passes its text, with the new
 * terminal's variables, to codex_connection or claude_connection, which parse without touching the
 * disk. Their early returns leave `configured` false; otherwise it needs both an address and a
 * key. The record then goes to probe_request_of with the real key, or to to_json with a masked
 * one.
 */
#include "verify/tool_connection.hpp"


#include <toml++/toml.h>

#include "checks/checks.hpp"
#include "codex_config/codex_config.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"

namespace qv {


namespace {

constexpr const char* kNewTerminal = "a new terminal's environment";

// A missing key and a value that is not a string both come back empty, so callers test for
// emptiness alone.
std::string text_at(const toml::table& table, std::string_view key) {
  if (auto value = table[key].value<std::string>()) return trim(*value);
  return "";
}

// A value of the new terminal, trimmed; empty when unset.
std::string fresh_value(const EnvMap& fresh, const std::string& name) {
  auto it = fresh.find(name);
  return it == fresh.end() ? "" : trim(it->second);
}

}  // namespace

json to_json(const ToolConnection& g) {
  return json{{"tool", g.tool},
              {"configured", g.configured},
              {"baseUrl", g.base_url},
              {"baseUrlFrom", g.base_url_from},
              {"keyMasked", g.api_key.empty() ? json(nullptr) : json(mask_value(g.api_key))},
              {"keyFrom", g.key_from},
              {"model", g.model},
              {"modelFrom", g.model_from},
              {"protocol", protocol_name(g.protocol)},
              {"auth", g.auth == AuthHeader::x_api_key ? "x-api-key" : "bearer"}};
}

GatewayProbeRequest probe_request_of(const ToolConnection& g) {
  return GatewayProbeRequest{g.base_url, g.api_key, g.model, g.protocol, g.auth};
}

ToolConnection codex_connection(const std::optional<std::string>& config_toml, const EnvMap& fresh,
                          const std::string& config_display) {
  ToolConnection g;
  g.tool = "codex";
  if (!config_toml) return g;
  toml::table root;
  try {
    root = toml::parse(*config_toml);
  } catch (const toml::parse_error&) {
    return g;  // Codex itself refuses to start; the version check says so
  }
  const std::string provider = text_at(root, "model_provider");
  // The chained lookup yields null when a step is missing or is not a table, so no step needs its
  // own check.
  const toml::table* table = root["model_providers"][provider].as_table();
  if (provider.empty() || !table) return g;  // the built-in OpenAI provider: no company gateway
  g.base_url = text_at(*table, "base_url");
  g.base_url_from = config_display;
  // Anything but exactly "chat", a missing wire_api included, means the responses protocol.
  g.protocol = text_at(*table, "wire_api") == "chat" ? GatewayProtocol::chat_completions : GatewayProtocol::responses;
  if (std::string token = text_at(*table, "experimental_bearer_token"); !token.empty()) {
    g.api_key = token;
    g.key_from = config_display;
  } else if (std::string variable = text_at(*table, "env_key"); !variable.empty()) {
    // An unset variable leaves the key empty, and with it `configured` false, but key_from still
    // names the variable the provider asks for.
    g.api_key = fresh_value(fresh, variable);
    g.key_from = variable + " (" + kNewTerminal + ")";
  }
  g.model = text_at(root, "model");
  g.model_from = g.model.empty() ? "" : config_display;
  g.configured = !g.base_url.empty() && !g.api_key.empty();
  return g;
}

ToolConnection claude_connection(const std::optional<std::string>& settings_json, const EnvMap& fresh,
                           const std::string& settings_display) {
  ToolConnection g;
  g.tool = "claude-code";
  g.protocol = GatewayProtocol::anthropic_messages;
  json env_block = json::object();
  if (settings_json) {
    // With exceptions off, broken JSON gives a discarded value that is not an object; env_block
    // then stays empty and the terminal's variables decide.
    json parsed = json::parse(*settings_json, nullptr, false);
    if (parsed.is_object() && parsed.contains("env") && parsed["env"].is_object()) env_block = parsed["env"];
  }
  // The settings file's env block wins over the terminal's variables, as Claude Code applies it last.
  auto value = [&](const std::string& name, std::string& from) {
    // A blank or non-string entry does not hide the terminal's variable: with ANTHROPIC_MODEL set
    // to " " in the file and to "x" in the terminal, the result is "x" from the terminal.
    if (auto it = env_block.find(name); it != env_block.end() && it->is_string() && !trim(it->get<std::string>()).empty()) {
      from = settings_display;
      return trim(it->get<std::string>());
    }
    std::string own = fresh_value(fresh, name);
    from = own.empty() ? "" : name + " (" + kNewTerminal + ")";
    return own;
  };
  g.base_url = value("ANTHROPIC_BASE_URL", g.base_url_from);
  std::string token_from, key_from;
  std::string token = value("ANTHROPIC_AUTH_TOKEN", token_from);
  std::string key = value("ANTHROPIC_API_KEY", key_from);
  // The token wins wherever it was found, so one from the terminal beats an API key from the
  // settings file. With neither, auth keeps its bearer default.
  if (!token.empty()) {
    g.api_key = token;
    g.key_from = token_from.empty() ? "ANTHROPIC_AUTH_TOKEN" : token_from;
    g.auth = AuthHeader::bearer;
  } else if (!key.empty()) {
    g.api_key = key;
    g.key_from = key_from;
    g.auth = AuthHeader::x_api_key;
  }
  g.model = value("ANTHROPIC_MODEL", g.model_from);
  g.configured = !g.base_url.empty() && !g.api_key.empty();
  return g;
}

ToolConnection read_tool_connection(const std::string& tool, const AppConfig& config, const Env& env, const EnvMap& fresh) {
  if (tool == "codex") {
    auto path = codex_config_path(config, env.home);
    if (!path) return codex_connection(std::nullopt, fresh, "");
    return codex_connection(read_text_file(*path), fresh, home_display(*path, env.home));
  }
  // Every name other than "codex" ends up here and is read as Claude Code.
  std::string dir = "~/.claude";
  // A blank config_dir keeps the default directory.
  if (const ToolSpec* spec = config.tool("claude-code"); spec && !trim(spec->config_dir).empty()) dir = spec->config_dir;
  std::string settings = path_join(expand_home(dir, env.home), "settings.json");
  return claude_connection(read_text_file(settings), fresh, home_display(settings, env.home));
}

}  // namespace qv
