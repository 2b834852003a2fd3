/*
 * Turns observed symptoms, and the environment snapshot when there is one, into a short sorted
 * list of faults with fixes. Small builder functions each make one Diagnosis under a fixed rule
 * id, and the from_* and snapshot_* functions choose which builder to call, by status, by text or
 * by failed check. All of them read the same RuleContext, which diagnose sets up for the length of
 * one call. Symptoms are handled before the snapshot, and finish keeps the first diagnosis of a
 * rule id, so what a symptom says wins over what the snapshot says for the same rule.
 */
#include "verify/diagnosis.hpp"

#include <algorithm>
#include <set>
#include <sstream>

#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "guide/gateway_rules.hpp"
#include "net/url.hpp"
#include "probe/probe.hpp"
#include "process/runner.hpp"

namespace qv {


// ---- the rules --------------------------------------------------------------------

namespace {

// Borrows everything it points to and owns nothing, so it must not outlive the diagnose call that
// builds it. The snapshot's platform wins over the host's, so a snapshot naming "linux" gets the
// Linux texts whatever the host says.
struct RuleContext {
  const AppConfig& config;
  const DiagnoseHost& host;
  const EnvSnapshot* snapshot;  // null when none was given

  // Two rules pick texts by platform: Windows, Linux, or the macOS variant for all others.
  std::string platform() const { return snapshot ? snapshot->os.platform : std::string(platform_name(host.platform)); }
  bool windows() const { return platform() == "windows"; }
  bool linux() const { return platform() == "linux"; }
  const char* platform_variant() const { return windows() ? "windows" : linux() ? "linux" : "macos"; }

  // The result points into the snapshot. It is null both when there is no snapshot and when the
  // snapshot does not list the tool, so callers need only one check.
  const ToolInfo* tool_info(const std::string& tool) const {
    if (!snapshot) return nullptr;
    for (const auto& info : snapshot->tools)
      if (info.id == tool) return &info;
    return nullptr;
  }
};

bool blank(const std::optional<std::string>& text) { return !text || trim(*text).empty(); }

FixAction go_to(const char* step) { return fix::GoToStep{step}; }

// The status becomes a parameter only when a real HTTP status was seen. A fault recognised from
// command output passes nullopt, and the explanation then has no "status" value.
Diagnosis auth_checklist(const std::string& tool, std::optional<uint16_t> status) {
  Params params{{"tool", tool}};
  if (status) params["status"] = std::to_string(*status);
  return {"A", Severity::blocking, "auth.key_checklist", std::move(params), {go_to("configure")},
          {"whitespace", "provider_selected", "key_valid"}};
}

Diagnosis url_recheck(const std::string& tool, const RuleContext& ctx) {
  // The address shown is the one tool_gateway gives for this tool, not the raw preset, because
  // claude-code is asked for separately from the other tools. The "404" below can be fixed text
  // since both callers reach this rule through a 404.
  std::string expected = tool_gateway(ctx.config.gateway, tool == "claude-code").base_url;
  return {"B",
          Severity::blocking,
          "url.rule_recheck",
          {{"tool", tool}, {"status", "404"}, {"expected_base_url", redact(expected)}},
          {go_to("configure")},
          {"trailing_slash", "v1_suffix", "hash_literal"}};
}

// The only input is the tool's name: the symptom itself says that the configuration had no effect,
// so there is nothing more to derive.
Diagnosis restart_terminal(const std::string& tool) {
  return {"C", Severity::warning, "session.restart_terminal", {{"tool", tool}}, {fix::Rerun{}},
          {"close_all_terminals", "close_ide_terminals", "reopen_and_retry"}};
}

// The set has already removed duplicates and sorted the names, so the text does not depend on the
// order in which they were found: B_API_KEY and then A_API_KEY become "A_API_KEY, B_API_KEY". The
// same params go to the diagnosis and to its instructions, so both name the same variables.
Diagnosis env_conflict(const std::set<std::string>& names, const RuleContext& ctx) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  Params params{{"names", redact(joined)}};
  return {"D",
          Severity::warning,
          "env.conflict",
          params,
          {fix::Instructions{std::string("diagnose:env.conflict.instructions.") + ctx.platform_variant(), params}},
          {"inspect", "remove_manually", "restart_terminal"}};
}

// The first folder that really holds the tool's command: where verification found it, the
// snapshot's npm folder or the folder of its path, else npm's guessed global folder. Empty when
// none does: adding a folder to PATH cannot help a tool that is not in it.
std::string tool_directory(const std::string& tool, const std::string& found_at, const RuleContext& ctx) {
  const ToolSpec* spec = ctx.config.tool(tool);
  // Without a binary name there is nothing to look for, and calling an unset holds_program would
  // throw std::bad_function_call. All these cases end as "no folder found".
  if (!spec || trim(spec->binary).empty() || !ctx.host.holds_program) return "";
  std::vector<std::string> candidates;
  // The candidates hold folders, not files: a command found at /opt/tools/bin/codex contributes
  // /opt/tools/bin. The order of the pushes is the order of preference.
  if (!trim(found_at).empty()) candidates.push_back(path_to_utf8(path_from_utf8(found_at).parent_path()));
  if (const ToolInfo* info = ctx.tool_info(tool)) {
    if (!blank(info->npm_global_bin)) candidates.push_back(*info->npm_global_bin);
    if (info->path) candidates.push_back(path_to_utf8(path_from_utf8(*info->path).parent_path()));
  }
  // The guessed prefix comes last because it is the weakest evidence. Only Windows is told apart
  // here; macOS uses the same folder layout as Linux.
  if (ctx.host.npm_prefix && !ctx.host.npm_prefix->empty())
    candidates.push_back(npm_global_bin_dir(*ctx.host.npm_prefix, ctx.windows() ? Platform::windows : Platform::linux));
  // A candidate counts only once the host confirms that the binary is in it, so a wrong guess or
  // an outdated snapshot path is passed over and the next one is tried.
  for (const auto& dir : candidates)
    if (!trim(dir).empty() && ctx.host.holds_program(dir, spec->binary)) return dir;
  return "";
}

// The default for found_at serves callers that know only the tool, such as the snapshot loop and
// the output rules; the folder then has to come from the snapshot or the npm prefix.
Diagnosis path_not_refreshed(const std::string& tool, const RuleContext& ctx, const std::string& found_at = "") {
  const ToolSpec* spec = ctx.config.tool(tool);
  std::string dir = redact(tool_directory(tool, found_at, ctx));
  std::vector<FixAction> actions;
  // The PATH repair is offered only when a folder is known, and then it comes first. Otherwise
  // "dir" stays empty and the actions start with the install step.
  if (!dir.empty()) actions.push_back(fix::RepairPath{dir});
  actions.push_back(go_to("install"));
  actions.push_back(fix::Rerun{});
  return {"E",
          Severity::blocking,
          "path.not_refreshed",
          {{"tool", tool}, {"binary", spec ? spec->binary : ""}, {"dir", dir}},
          std::move(actions),
          {"restart_terminal", "check_npm_prefix_on_path", "reinstall"}};
}

// The command is nowhere a tool's command could be: the tool was never installed, or was removed.
// Installing is the way on; PATH is not the problem.
Diagnosis not_installed(const std::string& tool, const RuleContext& ctx) {
  // The configuration may not know the tool, in which case the pointer is null and the binary is
  // given as an empty text.
  const ToolSpec* spec = ctx.config.tool(tool);
  return {"INSTALL",
          Severity::blocking,
          "tool.not_installed",
          {{"tool", tool}, {"binary", spec ? spec->binary : ""}},
          {fix::Install{tool}, fix::Rerun{}},
          {"install_tool", "reopen_and_retry"}};
}

// A command no new terminal finds: off PATH when a folder holds it, else not installed at all.
Diagnosis command_missing(const Symptom& s, const RuleContext& ctx) {
  // The same lookup, with the same path, decides the rule here and fills in the folder in
  // path_not_refreshed. Changing the arguments of one call alone could give a PATH diagnosis with
  // no folder in it.
  if (tool_directory(s.tool, s.path, ctx).empty()) return not_installed(s.tool, ctx);
  return path_not_refreshed(s.tool, ctx, s.path);
}

Diagnosis protocol_mismatch(const std::string& tool, std::optional<uint16_t> status, const RuleContext& ctx) {
  // claude-code is tied to the Anthropic protocol whatever the gateway is configured for; other
  // tools report the gateway's configured protocol.
  const bool claude = tool == "claude-code";
  std::string protocol(claude ? "anthropic_messages" : protocol_name(ctx.config.gateway.protocol));
  Params params{{"tool", tool}, {"protocol", protocol}};
  if (status) params["status"] = std::to_string(*status);
  std::vector<std::string> checklist = {"confirm_gateway_protocol", "check_anthropic_base_url"};
  // The default checklist is about the Anthropic address. It is replaced only when neither the
  // tool nor the gateway uses that protocol: codex on an anthropic_messages gateway keeps the
  // default, codex on another protocol gets the "use_responses" list.
  if (!claude && protocol != "anthropic_messages")
    checklist = {"confirm_gateway_protocol", "use_responses", "use_cc_switch_proxy"};
  return {"F", Severity::blocking, "protocol.mismatch", std::move(params), {go_to("configure")}, checklist};
}

Diagnosis app_blocked(const std::string& app, const RuleContext& ctx) {
  Params params{{"app", redact(app)}};
  // The macOS list is the starting value and the two tests below replace it. An unknown platform
  // therefore keeps it, in step with platform_variant, which also falls back to "macos" for the
  // instructions.
  std::vector<std::string> checklist = {"gatekeeper_open_anyway", "remove_quarantine"};
  if (ctx.windows()) checklist = {"smartscreen_more_info", "run_anyway"};
  if (ctx.linux()) checklist = {"make_executable"};
  return {"G",
          Severity::warning,
          "os.app_blocked",
          params,
          {fix::Instructions{std::string("diagnose:os.app_blocked.instructions.") + ctx.platform_variant(), params}},
          checklist};
}

// The caller sets the severity: a symptom the user ran into is blocking, while snapshot checks
// that only warned give a warning.
Diagnosis unreachable(const std::string& target, Severity severity) {
  return {"NET", severity, "network.unreachable", {{"target", redact(target)}}, {fix::Rerun{}},
          {"check_vpn_proxy", "try_mirror", "retry"}};
}

Diagnosis upstream(uint16_t status) {
  return {"GW", Severity::warning, "gateway.upstream", {{"status", std::to_string(status)}}, {fix::Rerun{}},
          {"wait_retry", "contact_support"}};
}

// ---- rules that refine the ones above ----

Params with_status(Params params, std::optional<uint16_t> status) {
  // Without a status the key is left out rather than set to an empty text.
  if (status) params["status"] = std::to_string(*status);
  return params;
}

// A company proxy that re-signs HTTPS: the tools need the company's root certificate.
Diagnosis tls_untrusted(const std::string& target, const RuleContext& ctx) {
  // The target may be one host or, from snapshot_tls, several joined with commas; it is only
  // shown, never parsed here.
  Params params{{"target", redact(target)}};
  return {"TLS",
          Severity::blocking,
          "network.tls_untrusted",
          params,
          {fix::Instructions{std::string("diagnose:network.tls_untrusted.instructions.") + ctx.platform_variant(), params},
           fix::SetCaFile{}, fix::Rerun{}},
          {"get_company_certificate", "node_extra_ca_certs", "program_extra_ca_certs", "never_disable_checks"}};
}

// The gateway knows the key but not the model (or this key may not use it).
Diagnosis model_rejected(const std::string& tool, std::optional<uint16_t> status) {
  return {"MODEL", Severity::blocking, "gateway.model_rejected", with_status({{"tool", tool}}, status),
          {go_to("configure")}, {"pick_listed_model", "ask_it_model"}};
}

// 403: the key is valid, its rights do not cover this model, region or address.
Diagnosis forbidden(const std::string& tool, std::optional<uint16_t> status) {
  return {"ACCESS", Severity::blocking, "auth.forbidden", with_status({{"tool", tool}}, status), {fix::Rerun{}},
          {"key_is_valid", "ask_it_access"}};
}

// Where the snapshot saw a variable set, for the texts; empty when it did not look.
std::string where_set(const std::string& name, const RuleContext& ctx) {
  // Without a snapshot nobody looked, so the place is unknown and the text is empty.
  if (!ctx.snapshot) return "";
  std::string places;
  for (const auto& finding : ctx.snapshot->env_vars) {
    // Names are compared without regard to case, so a proxy reported as https_proxy also finds the
    // places where HTTPS_PROXY is set. Several findings can match, and their locations are joined
    // in snapshot order.
    if (ascii_lower(finding.name) != ascii_lower(name)) continue;
    for (const auto& source : finding.sources) places += (places.empty() ? "" : ", ") + source.location;
  }
  return redact(places);
}

// A proxy variable that sends traffic to an address that refuses or does not answer.
Diagnosis stale_proxy(const ProxySetting& proxy, const RuleContext& ctx) {
  // The cleaning action below gets just this one variable. Other proxy variables stay, even if
  // they hold the same address, because only the first match is passed in.
  Params params{{"name", proxy.name}, {"address", redact(proxy.address)}, {"location", where_set(proxy.name, ctx)}};
  return {"PROXY",
          Severity::blocking,
          "network.stale_proxy",
          params,
          {fix::CleanEnvVars{{proxy.name}},
           fix::Instructions{std::string("diagnose:network.stale_proxy.instructions.") + ctx.platform_variant(), params}},
          {"remove_proxy", "keep_if_needed"}};
}

// PowerShell refuses npm's .ps1 shims while its execution policy forbids scripts.
Diagnosis scripts_disabled(const std::string& tool, const RuleContext& ctx) {
  const ToolSpec* spec = ctx.config.tool(tool);
  Params params{{"tool", tool}, {"binary", spec ? spec->binary : ""}};
  // The instructions key ends in "windows" as a fixed text, not through platform_variant: the
  // refusal comes from PowerShell's script policy, and there is one text for it.
  return {"PS",
          Severity::blocking,
          "windows.scripts_disabled",
          params,
          {fix::Instructions{"diagnose:windows.scripts_disabled.instructions.windows", params}},
          {"set_execution_policy", "use_cmd"}};
}

// npm's global folder belongs to someone else (root): a folder of the user's own is the cure.
Diagnosis npm_not_writable(const std::string& tool, const RuleContext& ctx) {
  // With no guessed prefix the parameter is an empty text; the diagnosis is still made, since the
  // fault was recognised from the output and not from the prefix.
  Params params{{"tool", tool}, {"prefix", redact(ctx.host.npm_prefix.value_or(""))}};
  return {"NPM",
          Severity::blocking,
          "install.npm_prefix_not_writable",
          params,
          {fix::Instructions{std::string("diagnose:install.npm_prefix_not_writable.instructions.") +
                                 ctx.platform_variant(),
                             params},
           go_to("install")},
          {"user_prefix", "no_sudo"}};
}

// The tool would not talk to the company gateway at all: no address or no key of its own.
Diagnosis not_configured(const std::string& tool) {
  return {"CONFIG", Severity::blocking, "setup.not_configured", {{"tool", tool}}, {go_to("configure")},
          {"configure_tool", "verify_again"}};
}

// A failure that matches nothing known: its own words, and the way to IT.
Diagnosis unrecognised(const std::string& tool, const std::string& output) {
  // The caller passes the output as it was received, not the lower-case copy used for matching, so
  // the user sees the command's own spelling.
  return {"OTHER", Severity::warning, "command.unrecognized", {{"tool", tool}, {"output", output_tail(output)}},
          {fix::Rerun{}}, {"read_output", "send_report"}};
}

// The proxy whose address ("10.0.0.5:3128") a failure's text names.
std::optional<ProxySetting> proxy_named_in(const std::string& lower, const RuleContext& ctx) {
  // The text must already be in lower case, because the addresses are lowered before the search.
  // The first proxy in host order that matches is returned.
  for (const auto& proxy : ctx.host.proxies) {
    std::string address = ascii_lower(proxy.address);
    size_t colon = address.rfind(':');
    std::string spaced = address.substr(0, colon) + " port " + address.substr(colon + 1);  // curl's wording
    if (lower.find(address) != std::string::npos || lower.find(spaced) != std::string::npos) return proxy;
  }
  return std::nullopt;
}

// Expects lower-case text, as the needles are lower case. The list mixes error codes and sentences
// because Node, OpenSSL, curl and Rust programs word the same failure differently.
bool is_certificate_failure_text(const std::string& lower) {
  for (std::string_view needle :
       {"self_signed_cert_in_chain", "unable_to_get_issuer_cert_locally", "unable to get local issuer certificate",
        "self-signed certificate in certificate chain", "self signed certificate in certificate chain",
        "unable_to_verify_leaf_signature", "unable to verify the first certificate", "certificate verify failed",
        "ssl certificate problem", "certificate: ", "invalid peer certificate", "unknownissuer"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

std::optional<Diagnosis> from_status(uint16_t status, const std::string& tool, const std::string& message,
                                     const RuleContext& ctx) {
  // Must come before the plain status tests. A 404 whose message rejects the model is a model
  // problem; without this line it would be reported as a wrong address, and a 400 or 422 as a
  // wrong protocol.
  if ((status == 400 || status == 404 || status == 422) && names_rejected_model(ascii_lower(message)))
    return model_rejected(tool, status);
  if (status == 400 || status == 422) return protocol_mismatch(tool, status, ctx);
  if (status == 401) return auth_checklist(tool, status);
  if (status == 403) return forbidden(tool, status);
  if (status == 404) return url_recheck(tool, ctx);
  // Rate limiting and server errors share one rule, with 500 and 599 both included. Other
  // statuses, such as 200 or 302, fall through to no diagnosis.
  if (status == 429 || (status >= 500 && status <= 599)) return upstream(status);
  return std::nullopt;
}

// The gateway's host, or the whole preset address when it has none.
std::string gateway_target(const AppConfig& config) {
  // Network diagnoses name a host where possible, so a preset with a path behind the host is cut
  // down to the host. An address that cannot be parsed is shown whole rather than lost.
  auto url = parse_url(trim(config.gateway.base_url));
  if (url && url->host && !url->host->empty()) return *url->host;
  return config.gateway.base_url;
}

// A value needs a group in output_groups to be found and a case in from_output to be reported.
// Without the case, a hit would be dropped and the search would go on with the next group.
enum class OutputFault { not_on_path, scripts_disabled, certificate, npm_not_writable, network, model, auth, forbidden, not_found };

// Tried in this order; the first group with a hit decides.
struct OutputGroup {
  // The needles are views of string literals, which live as long as the program. They must be in
  // lower case, since they are searched for in lowered output.
  OutputFault fault;
  std::vector<std::string_view> needles;
};
const std::vector<OutputGroup>& output_groups() {
  // Built on the first call and shared by later ones, so callers get a reference to the same list.
  static const std::vector<OutputGroup> groups = {
      {OutputFault::not_on_path,
       {"is not recognized", "command not found", "no such file or directory", "not found on path"}},
      {OutputFault::scripts_disabled, {"running scripts is disabled"}},
      // Before the network group: a re-signed certificate also ends in "fetch failed".
      {OutputFault::certificate, {"certificate", "cert_", "unknownissuer"}},
      {OutputFault::npm_not_writable, {"eacces", "eperm"}},
      {OutputFault::network, {"enotfound", "econnrefused", "econnreset", "etimedout", "eai_again", "getaddrinfo",
                              "fetch failed", "network error", "failed to connect"}},
      // Before the status groups: "404 … model not found" is about the model, not the address.
      {OutputFault::model, {"model"}},
      {OutputFault::auth, {"401", "unauthorized", "invalid api key", "incorrect api key"}},
      {OutputFault::forbidden, {"403", "forbidden", "permission_denied", "not have access"}},
      {OutputFault::not_found, {"404"}},
  };
  return groups;
}

// A group's needles only open the door; these decide whether the hit really is that fault.
bool confirmed(OutputFault fault, const std::string& output) {
  switch (fault) {
    case OutputFault::certificate: return is_certificate_failure_text(output);
    case OutputFault::npm_not_writable: return output.find("node_modules") != std::string::npos;
    case OutputFault::model: return names_rejected_model(output);
    default: return true;
  }
}

std::optional<Diagnosis> from_output(const Symptom& s, const RuleContext& ctx) {
  const std::string output = ascii_lower(s.output_tail);
  for (const auto& group : output_groups()) {
    bool hit = std::any_of(group.needles.begin(), group.needles.end(),
                           [&](std::string_view needle) { return output.find(needle) != std::string::npos; });
    // An unconfirmed hit does not end the search. Output with "model" and "404" that
    // names_rejected_model turns down passes the model group and is caught by the "404" group as
    // an address problem.
    if (!hit || !confirmed(group.fault, output)) continue;
    switch (group.fault) {
      case OutputFault::not_on_path: return path_not_refreshed(s.tool, ctx);
      case OutputFault::scripts_disabled: return scripts_disabled(s.tool, ctx);
      case OutputFault::certificate: return tls_untrusted(gateway_target(ctx.config), ctx);
      case OutputFault::npm_not_writable: return npm_not_writable(s.tool, ctx);
      case OutputFault::network:
        if (auto proxy = proxy_named_in(output, ctx)) return stale_proxy(*proxy, ctx);
        return unreachable(gateway_target(ctx.config), Severity::blocking);
      case OutputFault::model: return model_rejected(s.tool, std::nullopt);
      case OutputFault::auth: return auth_checklist(s.tool, std::nullopt);
      case OutputFault::forbidden: return forbidden(s.tool, std::nullopt);
      case OutputFault::not_found: return url_recheck(s.tool, ctx);
    }
  }
  // A command that failed without a word gives nothing to explain, so there is no diagnosis at all
  // instead of an empty "unrecognized" one.
  if (trim(s.output_tail).empty()) return std::nullopt;
  return unrecognised(s.tool, s.output_tail);
}

// A transfer that failed: its certificate, a proxy that does not answer, or the network.
Diagnosis from_network(const Symptom& s, const RuleContext& ctx) {
  // The certificate test comes first, then the proxy, then the general answer. Here the symptom
  // names its own target, unlike from_output, which has to assume the gateway.
  const std::string message = ascii_lower(s.message);
  if (is_certificate_failure_text(message)) return tls_untrusted(s.target, ctx);
  if (auto proxy = proxy_named_in(message, ctx)) return stale_proxy(*proxy, ctx);
  return unreachable(s.target, Severity::blocking);
}

std::optional<Diagnosis> from_symptom(const Symptom& s, const RuleContext& ctx) {
  // A symptom gives at most one diagnosis. The switch has no default, so compilers that check enum
  // switches can point out a kind added without a case; the return after it covers values outside
  // the enum.
  switch (s.kind) {
    case SymptomKind::http_status: return from_status(s.status, s.tool, s.message, ctx);
    case SymptomKind::command_not_found: return command_missing(s, ctx);
    case SymptomKind::command_failed: return from_output(s, ctx);
    case SymptomKind::no_effect_after_config: return restart_terminal(s.tool);
    case SymptomKind::network_error: return from_network(s, ctx);
    case SymptomKind::timeout: return unreachable(s.target, Severity::blocking);
    case SymptomKind::app_blocked_by_os: return app_blocked(s.app, ctx);
    case SymptomKind::env_var_conflict: return std::nullopt;  // feeds D's names
    case SymptomKind::protocol_mismatch: return protocol_mismatch(s.tool, std::nullopt, ctx);
    case SymptomKind::not_configured: return not_configured(s.tool);
  }
  return std::nullopt;
}

// Warnings count as failing too. The snapshot functions that need the difference look at the
// status again.
bool failing(CheckStatus status) { return status == CheckStatus::warn || status == CheckStatus::fail; }

// One NET diagnosis for the network checks that found their host unreachable.
std::optional<Diagnosis> snapshot_network(const EnvSnapshot& snapshot) {
  std::vector<std::string> targets;
  bool any = false, any_fail = false;
  // Walking the ids in the outer loop fixes the order of the hosts: the gateway comes first,
  // wherever its check stands in the snapshot. Checks with other ids are not looked at.
  for (const char* id : {"network_gateway", "network_npm", "network_github"}) {
    for (const auto& check : snapshot.checks) {
      if (check.id != id || !failing(check.status) || check.code != "network.unreachable") continue;
      any = true;
      any_fail = any_fail || check.status == CheckStatus::fail;
      auto target = check.params.find("target");
      // The check has already counted towards the result and its severity; it just adds no host to
      // the text.
      if (target == check.params.end() || trim(target->second).empty()) continue;
      if (std::find(targets.begin(), targets.end(), target->second) == targets.end())
        targets.push_back(target->second);
    }
  }
  if (!any) return std::nullopt;
  std::string joined;
  for (const auto& t : targets) joined += (joined.empty() ? "" : ", ") + t;
  // One real failure makes the whole diagnosis blocking: a gateway check that warned and an npm
  // check that failed give both hosts in one text, as blocking. If no check named a host, "-"
  // stands in for it.
  return unreachable(joined.empty() ? "-" : joined, any_fail ? Severity::blocking : Severity::warning);
}

// The network checks that failed on a certificate: one TLS diagnosis naming their hosts.
std::optional<Diagnosis> snapshot_tls(const EnvSnapshot& snapshot, const RuleContext& ctx) {
  std::string targets;
  for (const auto& check : snapshot.checks) {
    if (check.code != "network.tls_untrusted" || !failing(check.status)) continue;
    auto target = check.params.find("target");
    // A check without a target still has to count, so it adds "-". That also keeps the text from
    // being empty, which below means that no check failed on a certificate.
    std::string name = target == check.params.end() ? "-" : target->second;
    if (targets.find(name) == std::string::npos) targets += (targets.empty() ? "" : ", ") + name;
  }
  if (targets.empty()) return std::nullopt;
  return tls_untrusted(targets, ctx);
}

// A network check that could not connect through one of the machine's proxies.
std::optional<Diagnosis> snapshot_proxy(const EnvSnapshot& snapshot, const RuleContext& ctx) {
  for (const auto& check : snapshot.checks) {
    if (check.code != "network.unreachable" || !failing(check.status)) continue;
    // The proxy's address is looked for in the detail lines, not in the target, which names the
    // host that was to be reached. The first line that names a known proxy ends the search.
    for (const auto& line : check.details)
      if (auto proxy = proxy_named_in(ascii_lower(line), ctx)) return stale_proxy(*proxy, ctx);
  }
  return std::nullopt;
}

bool looks_like_gateway_variable(const std::string& name) {
  // Only ASCII letters are raised, which does not depend on the locale. "openai_api_key" becomes
  // "OPENAI_API_KEY" and matches the suffix "_API_KEY"; "OPENAI_MODEL" matches none.
  std::string upper = trim(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view suffix : {"_API_KEY", "_BASE_URL", "_AUTH_TOKEN", "_API_BASE"})
    if (upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// Both sources of names pass through here, so " A_API_KEY" and "A_API_KEY" become one entry and
// blank names are not reported.
void add_name(std::set<std::string>& names, const std::string& name) {
  std::string trimmed = trim(name);
  if (!trimmed.empty()) names.insert(trimmed);
}

// Conflicting variable names the env_vars check found, when it complained.
void snapshot_conflicts(const EnvSnapshot& snapshot, std::set<std::string>& names) {
  auto check = std::find_if(snapshot.checks.begin(), snapshot.checks.end(),
                            [](const CheckResult& c) { return c.id == "env_vars"; });
  if (check == snapshot.checks.end() || !failing(check->status)) return;
  bool found = false;
  for (const auto& finding : snapshot.env_vars) {
    // A variable counts when the session has it or when some source sets it, so one that only new
    // terminals would see is included.
    bool present = finding.present_in_session || !finding.sources.empty();
    if (!present || !looks_like_gateway_variable(finding.name)) continue;
    add_name(names, finding.name);
    found = true;
  }
  // The names in the check's parameters are a fallback for when the findings gave none. They are
  // taken as they are, without the suffix test.
  if (found) return;
  auto listed = check->params.find("names");
  if (listed == check->params.end()) return;
  size_t start = 0;
  // The end of the text acts as a last comma, and the step past it ends the loop. For "A,B", size
  // 3, the pieces are "A" from 0 and "B" from 2; then start is 4. An empty text gives one blank
  // piece, which add_name drops.
  while (start <= listed->second.size()) {
    size_t comma = std::min(listed->second.find(',', start), listed->second.size());
    add_name(names, listed->second.substr(start, comma - start));
    start = comma + 1;
  }
}

int severity_rank(Severity s) { return s == Severity::blocking ? 0 : s == Severity::warning ? 1 : 2; }

// The first diagnosis of each rule wins; then blocking before warning before info.
std::vector<Diagnosis> finish(std::vector<Diagnosis> all) {
  std::vector<Diagnosis> out;
  std::set<std::string> seen;
  // The order of `all` matters here: of two diagnoses with the same rule id the later is dropped,
  // even if it concerns another tool or is more severe.
  for (auto& d : all)
    if (seen.insert(d.rule_id).second) out.push_back(std::move(d));
  // The sort has to be stable, so that diagnoses of equal severity stay in the order in which they
  // were found.
  std::stable_sort(out.begin(), out.end(), [](const Diagnosis& a, const Diagnosis& b) {
    return severity_rank(a.severity) < severity_rank(b.severity);
  });
  return out;
}

}  // namespace

std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config, const DiagnoseHost& host) {
  // Points into the request, which outlives the call; the snapshot is not copied.
  const EnvSnapshot* snapshot = request.snapshot ? &*request.snapshot : nullptr;
  RuleContext ctx{config, host, snapshot};
  std::vector<Diagnosis> all;
  std::set<std::string> conflict_names;

  for (const auto& symptom : request.symptoms) {
    // The name is only collected here, and from_symptom returns nothing for this kind. The single
    // conflict diagnosis is made after the snapshot has added its names.
    if (symptom.kind == SymptomKind::env_var_conflict) add_name(conflict_names, symptom.name);
    if (auto d = from_symptom(symptom, ctx)) all.push_back(std::move(*d));
  }
  if (snapshot) {
    // An installed tool that is off PATH goes straight to the PATH rule, without the choice in
    // command_missing, because the snapshot already says that it is there.
    for (const auto& tool : snapshot->tools)
      if (tool.installed && !tool.on_path) all.push_back(path_not_refreshed(tool.id, ctx));
    if (auto tls = snapshot_tls(*snapshot, ctx)) all.push_back(std::move(*tls));
    if (auto proxy = snapshot_proxy(*snapshot, ctx)) all.push_back(std::move(*proxy));
    if (auto net = snapshot_network(*snapshot)) all.push_back(std::move(*net));
    snapshot_conflicts(*snapshot, conflict_names);
  }
  // Has to come after both sources of names. Made earlier, the diagnosis would miss the later
  // ones, and finish would drop a second one under the same rule id.
  if (!conflict_names.empty()) all.push_back(env_conflict(conflict_names, ctx));
  return finish(std::move(all));
}

// Collects the facts about the machine from `env` and leaves the work to the overload above, which
// can also be called with facts put together by hand.
std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config, const Env& env) {
  return diagnose(request, config, diagnose_host(env));
}

}  // namespace qv
