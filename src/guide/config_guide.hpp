#pragma once
// The step-by-step guide for entering the gateway into CC Switch by hand, per
// tool, with the company values to copy. Codex has two account paths; a step
// with a branch belongs to that path only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "guide/cc_switch.hpp"

namespace qv {

struct GuideStep {
  std::string id;  // also the message code of its texts
  std::map<std::string, std::string> params;  // ascending keys
  std::optional<std::string> copy_value;
  std::optional<std::string> verify_check;
  std::optional<std::string> branch;  // "chatgpt_login", "api_key" or none
};

struct GuidePreset {
  std::string provider_name;
  std::string base_url;
  GatewayProtocol protocol = GatewayProtocol::responses;
  std::string model_hint;
  std::string reasoning_effort_hint;
};

struct ConfigGuide {
  GuideTool tool = GuideTool::codex;
  GuidePreset preset;
  std::vector<GuideStep> steps;
};
json to_json(const ConfigGuide& guide);

ConfigGuide config_guide(GuideTool tool, const AppConfig& config);

}  // namespace qv
