/*
 * Builds the ordered list of steps for entering the gateway into CC Switch by hand, and turns it
 * into JSON. The tool's defaults come from the shared gateway rules, and the same values fill both
 * the preset block and the texts and copy values of the steps. Steps are appended in the order the
 * user performs them, so moving a push_back changes the instructions. A step with a branch applies
 * to one Codex account path; a step without one applies to whoever follows the guide.
 */
#include "guide/config_guide.hpp"

#include "core/text.hpp"
#include "guide/gateway_rules.hpp"

namespace qv {

namespace {

// Gives no copy value for a setting that is empty or only spaces. A value that has content is
// returned untrimmed, exactly as configured.
std::optional<std::string> unless_blank(const std::string& value) {
  if (trim(value).empty()) return std::nullopt;
  return value;
}

json nullable(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

ConfigGuide config_guide(GuideTool tool, const AppConfig& config) {
  const bool codex = tool == GuideTool::codex;
  const ToolGateway t = tool_gateway(config.gateway, !codex);
  const std::string& provider = config.gateway.preset_provider_name;
  const std::string tool_id(guide_tool_name(tool));

  ConfigGuide guide;
  guide.tool = tool;
  guide.preset = {provider, t.base_url, t.protocol, t.model, t.reasoning_effort};

  // Codex splits into two account paths; Claude Code has only the gateway one.
  const std::optional<std::string> login = std::string("chatgpt_login");
  // Claude Code has no second path, so its gateway steps carry no branch. With "api_key" here they
  // would look like one half of a choice that its guide does not offer.
  const std::optional<std::string> api = codex ? std::optional<std::string>("api_key") : std::nullopt;
  auto& s = guide.steps;
  s.push_back({"open_cc_switch", {}, std::nullopt, "cc_switch", std::nullopt});
  s.push_back({"select_tool_tab", {{"tool", tool_id}}, std::nullopt, std::nullopt, std::nullopt});
  if (codex) {
    s.push_back({"add_official_provider", {}, std::nullopt, std::nullopt, login});
    s.push_back({"login_chatgpt", {}, std::nullopt, std::nullopt, login});
  }
  s.push_back({"add_provider", {{"provider_name", provider}}, unless_blank(provider), std::nullopt, api});
  // The params keep the address even when it is blank; only the copy value turns into null.
  s.push_back({"paste_base_url", {{"base_url", t.base_url}}, unless_blank(t.base_url), std::nullopt, api});
  if (codex)
    s.push_back({"choose_protocol", {{"protocol", std::string(protocol_name(t.protocol))}}, std::nullopt,
                 std::nullopt, api});
  // The key step has neither params nor a copy value: the key is not part of the config this guide
  // is built from.
  s.push_back({"paste_api_key", {}, std::nullopt, std::nullopt, api});
  s.push_back({"set_model", {{"model_hint", t.model}, {"reasoning_effort_hint", t.reasoning_effort}},
               unless_blank(t.model), std::nullopt, api});
  s.push_back({"save_and_activate", {}, std::nullopt, std::nullopt, api});
  // From here the two Codex paths meet again, so these closing steps have no branch.
  if (codex) s.push_back({"apply_codex_config", {}, std::nullopt, std::nullopt, std::nullopt});
  s.push_back({"close_terminals", {}, std::nullopt, std::nullopt, std::nullopt});
  s.push_back({"verify", {{"tool", tool_id}}, std::nullopt, std::nullopt, std::nullopt});
  return guide;
}

json to_json(const ConfigGuide& guide) {
  json preset = json::object();
  preset["providerName"] = guide.preset.provider_name;
  preset["baseUrl"] = guide.preset.base_url;
  preset["protocol"] = protocol_name(guide.preset.protocol);
  preset["modelHint"] = guide.preset.model_hint;
  preset["reasoningEffortHint"] = guide.preset.reasoning_effort_hint;

  json steps = json::array();
  for (const auto& step : guide.steps) {
    // Starts as an object, so a step without params is written as {} and not as null.
    json params = json::object();
    for (const auto& [key, value] : step.params) params[key] = value;
    json o = json::object();
    o["id"] = step.id;
    o["code"] = step.id;
    o["params"] = params;
    o["copyValue"] = nullable(step.copy_value);
    o["verifyCheck"] = nullable(step.verify_check);
    o["branch"] = nullable(step.branch);
    steps.push_back(o);
  }
  json o = json::object();
  o["tool"] = guide_tool_name(guide.tool);
  o["preset"] = preset;
  o["steps"] = steps;
  return o;
}

}  // namespace qv
