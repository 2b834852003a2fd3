#pragma once
// Would the tool work in a terminal the user opens now? The tool's version
// command runs in a freshly built session environment, an optional live
// gateway request and the terminal scan run beside it, and whatever failed
// becomes symptoms for the diagnosis rules.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/process_list.hpp"
#include "probe/probe.hpp"
#include "verify/diagnosis.hpp"
#include "verify/terminals.hpp"

namespace qv {

struct VerifyRequest {
  std::string tool;  // "codex" or "claude-code"
  std::optional<GatewayProbeRequest> gateway;
};
Result<VerifyRequest> verify_request_from_json(const json& value);

struct CliCheck {
  bool ok = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
  std::optional<std::string> output_tail;  // redacted; only when not ok
  std::optional<ErrorClass> error_class;   // null when ok
};

struct VerifyResult {
  std::string tool;
  CliCheck cli;
  std::optional<GatewayCheck> gateway;
  std::vector<TerminalProcess> running_terminals;
  bool ok = false;
  std::vector<Diagnosis> diagnoses;
};

json to_json(const CliCheck& check);
json to_json(const VerifyResult& result);

inline constexpr std::chrono::milliseconds kToolVersionTimeout{12'000};

// What verification needs from the machine.
struct VerifyContext {
  const AppConfig& config;
  const Env& env;
  const net::HttpClient* gateway_client = nullptr;  // needed only when a probe is asked for
  ProcessList& processes;
  Platform platform = kBuildPlatform;
};

VerifyResult verify_setup(const VerifyRequest& request, const VerifyContext& ctx);

// The pieces, exposed for tests.
CliCheck check_cli(const std::string& tool, const VerifyContext& ctx, std::string_view secret = {});
// Capture group 1 of the first version-number match, or nothing.
std::optional<std::string> find_version_number(std::string_view text);
std::vector<Symptom> verify_symptoms(const std::string& tool, const CliCheck& cli,
                                     const std::optional<GatewayCheck>& gateway,
                                     const std::optional<GatewayProbeRequest>& probe);

}  // namespace qv
