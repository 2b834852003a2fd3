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
#include "verify/real_tool.hpp"
#include "verify/terminals.hpp"
#include "verify/tool_connection.hpp"

namespace qv {

struct VerifyRequest {
  std::string tool;  // "codex" or "claude-code"
  // The configure page's values: probed beside the tool's own, as a labelled comparison.
  std::optional<GatewayProbeRequest> gateway;
  // Opt-in: also ask the installed tool itself for one answer (it spends a request of the key's quota).
  bool real_tool = false;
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
  // What the tool itself will send, and the probe made with exactly that.
  ToolConnection config;
  std::optional<GatewayCheck> gateway;
  // The configure page's values, when given: a comparison, never the verdict.
  std::optional<GatewayCheck> page_gateway;
  // The tool's own request, when asked for; ok needs its answer then.
  std::optional<RealToolRun> real_run;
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
  const net::HttpClient* gateway_client = nullptr;  // this program's own; null: no probe is made
  ProcessList& processes;
  Platform platform = kBuildPlatform;
  // The system's certificate bundle, which Codex trusts unless SSL_CERT_FILE names another;
  // empty: the built-in roots stand in for a store that cannot be read as a file.
  std::string system_roots_file = kBuildPlatform == Platform::linux ? "/etc/ssl/certs/ca-certificates.crt" : "";
  std::chrono::milliseconds real_tool_timeout = kRealToolTimeout;
};

VerifyResult verify_setup(const VerifyRequest& request, const VerifyContext& ctx);

// The pieces, exposed for tests.
CliCheck check_cli(const std::string& tool, const VerifyContext& ctx, std::string_view secret = {});
CliCheck check_cli(const std::string& tool, const VerifyContext& ctx, const EnvMap& fresh, std::string_view secret);
// A client that reaches the network as the tool would from a new terminal: that terminal's
// proxy variables, and the roots the tool trusts (Codex: SSL_CERT_FILE, else the system
// bundle; Node.js tools: the built-in roots plus NODE_EXTRA_CA_CERTS).
Result<std::shared_ptr<net::HttpClient>> tool_client(const std::string& tool, const EnvMap& fresh,
                                                     const VerifyContext& ctx);
// Capture group 1 of the first version-number match, or nothing.
std::optional<std::string> find_version_number(std::string_view text);
std::vector<Symptom> verify_symptoms(const std::string& tool, const CliCheck& cli,
                                     const std::optional<GatewayCheck>& gateway,
                                     const std::optional<GatewayProbeRequest>& probe);

}  // namespace qv
