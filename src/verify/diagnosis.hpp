#pragma once
// The diagnosis rules: observed symptoms (and optionally the environment
// snapshot of the check step) become a short list of named faults, each with
// the values its explanation needs, one-click fixes and manual checks.
// Pure computation over the request, the configuration and two facts about
// the machine (its platform and the npm prefix guess).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checks/types.hpp"
#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv {

enum class SymptomKind {
  http_status,
  command_not_found,
  command_failed,
  no_effect_after_config,
  network_error,
  timeout,
  app_blocked_by_os,
  env_var_conflict,
  protocol_mismatch,
  not_configured,  // the tool has no gateway address or no key of its own
};
std::string_view symptom_kind_name(SymptomKind kind);

// One observation. Only the members of its kind are meaningful.
struct Symptom {
  SymptomKind kind = SymptomKind::command_not_found;
  uint16_t status = 0;      // http_status
  std::string tool;         // "codex" or "claude-code": http_status, command_*, no_effect…, protocol_mismatch
  std::string output_tail;  // command_failed
  std::string target;       // network_error, timeout
  std::string app;          // app_blocked_by_os
  std::string name;         // env_var_conflict
  // http_status, network_error: what the server or the transfer said, when known
  // (a gateway's error message, a transfer's cause); it refines the verdict.
  std::string message;
  // command_not_found: where the command was found off PATH (npm's folder); empty when nowhere.
  std::string path;
};

struct DiagnoseRequest {
  std::vector<Symptom> symptoms;
  std::optional<EnvSnapshot> snapshot;
};

enum class Severity { info, warning, blocking };
std::string_view severity_name(Severity severity);

struct Diagnosis {
  // "A"–"G", "NET" or "GW"; then the rules that refine them: "TLS", "MODEL", "ACCESS",
  // "PROXY", "PS", "NPM", "INSTALL" (a tool that is not there at all), and "OTHER" for a
  // failure that matches nothing known.
  std::string rule_id;
  Severity severity = Severity::info;
  std::string code;
  Params params;
  std::vector<FixAction> actions;
  std::vector<std::string> checklist;
};

json to_json(const Symptom& symptom);
json to_json(const DiagnoseRequest& request);
json to_json(const Diagnosis& diagnosis);
json to_json(const std::vector<Diagnosis>& diagnoses);

// Strict reading; the error text names the member that is wrong.
Result<Symptom> symptom_from_json(const json& value);
Result<DiagnoseRequest> diagnose_request_from_json(const json& value);
Result<Diagnosis> diagnosis_from_json(const json& value);
Result<std::vector<Diagnosis>> diagnoses_from_json(const json& value);

// Where npm most likely installs global packages, without running npm:
// NPM_CONFIG_PREFIX / npm_config_prefix, the prefix line of ~/.npmrc,
// ~/.npm-global, then npm's own default: %APPDATA%\npm on Windows,
// /opt/homebrew (when it has bin/npm) or /usr/local elsewhere.
std::optional<std::string> guess_npm_prefix(const Env& env, Platform platform = kBuildPlatform);

// A proxy variable of the machine and the host:port it sends traffic to.
struct ProxySetting {
  std::string name;     // "HTTPS_PROXY"
  std::string address;  // "10.0.0.5:3128"
  bool operator==(const ProxySetting&) const = default;
};
// The proxy variables set in `env` (either case), with their addresses.
std::vector<ProxySetting> proxy_settings(const Env& env);

// The facts about the machine the rules need.
struct DiagnoseHost {
  Platform platform = kBuildPlatform;     // used when no snapshot names one
  std::optional<std::string> npm_prefix;  // guess_npm_prefix of the machine
  std::vector<ProxySetting> proxies;      // proxy_settings of the machine
  // Whether a folder holds the tool's command, as a shell would start it: PATH repair is offered
  // only for such a folder. Unset: none is known to.
  std::function<bool(const std::string& dir, const std::string& binary)> holds_program;
};
DiagnoseHost diagnose_host(const Env& env);

std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config,
                                const DiagnoseHost& host);
// This machine as seen through `env`.
std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config,
                                const Env& env);

}  // namespace qv
