#include "verify/diagnosis.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/files.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "guide/gateway_rules.hpp"
#include "net/url.hpp"

namespace qv {

namespace fs = std::filesystem;

// ---- the rules --------------------------------------------------------------------

namespace {

struct RuleContext {
  const AppConfig& config;
  const DiagnoseHost& host;
  const EnvSnapshot* snapshot;  // null when none was given

  // Two rules pick texts by platform: Windows, Linux, or the macOS variant for all others.
  std::string platform() const { return snapshot ? snapshot->os.platform : std::string(platform_name(host.platform)); }
  bool windows() const { return platform() == "windows"; }
  bool linux() const { return platform() == "linux"; }
  const char* platform_variant() const { return windows() ? "windows" : linux() ? "linux" : "macos"; }

  const ToolInfo* tool_info(const std::string& tool) const {
    if (!snapshot) return nullptr;
    for (const auto& info : snapshot->tools)
      if (info.id == tool) return &info;
    return nullptr;
  }
};

bool blank(const std::optional<std::string>& text) { return !text || trim(*text).empty(); }

FixAction go_to(const char* step) { return fix::GoToStep{step}; }

Diagnosis auth_checklist(const std::string& tool, std::optional<uint16_t> status) {
  Params params{{"tool", tool}};
  if (status) params["status"] = std::to_string(*status);
  return {"A", Severity::blocking, "auth.key_checklist", std::move(params), {go_to("configure")},
          {"whitespace", "provider_selected", "key_valid"}};
}

Diagnosis url_recheck(const std::string& tool, const RuleContext& ctx) {
  std::string expected = tool_gateway(ctx.config.gateway, tool == "claude-code").base_url;
  return {"B",
          Severity::blocking,
          "url.rule_recheck",
          {{"tool", tool}, {"status", "404"}, {"expected_base_url", redact(expected)}},
          {go_to("configure")},
          {"trailing_slash", "v1_suffix", "hash_literal"}};
}

Diagnosis restart_terminal(const std::string& tool) {
  return {"C", Severity::warning, "session.restart_terminal", {{"tool", tool}}, {fix::Rerun{}},
          {"close_all_terminals", "close_ide_terminals", "reopen_and_retry"}};
}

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

// Where the tool's executable most likely lives: the snapshot's npm folder or
// the folder it was found in, else npm's guessed global bin folder.
std::string tool_directory(const std::string& tool, const RuleContext& ctx) {
  if (const ToolInfo* info = ctx.tool_info(tool)) {
    if (!blank(info->npm_global_bin)) return *info->npm_global_bin;
    if (info->path) {
      std::string parent = fs::path(*info->path).parent_path().string();
      if (!parent.empty()) return parent;
    }
  }
  if (ctx.host.npm_prefix && !ctx.host.npm_prefix->empty())
    return npm_global_bin_dir(*ctx.host.npm_prefix, ctx.windows() ? Platform::windows : Platform::linux);
  return "";
}

Diagnosis path_not_refreshed(const std::string& tool, const RuleContext& ctx) {
  const ToolSpec* spec = ctx.config.tool(tool);
  std::string dir = redact(tool_directory(tool, ctx));
  std::vector<FixAction> actions;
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

Diagnosis protocol_mismatch(const std::string& tool, std::optional<uint16_t> status, const RuleContext& ctx) {
  const bool claude = tool == "claude-code";
  std::string protocol(claude ? "anthropic_messages" : protocol_name(ctx.config.gateway.protocol));
  Params params{{"tool", tool}, {"protocol", protocol}};
  if (status) params["status"] = std::to_string(*status);
  std::vector<std::string> checklist = {"confirm_gateway_protocol", "check_anthropic_base_url"};
  if (!claude && protocol != "anthropic_messages")
    checklist = {"confirm_gateway_protocol", "use_responses", "use_cc_switch_proxy"};
  return {"F", Severity::blocking, "protocol.mismatch", std::move(params), {go_to("configure")}, checklist};
}

Diagnosis app_blocked(const std::string& app, const RuleContext& ctx) {
  Params params{{"app", redact(app)}};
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

Diagnosis unreachable(const std::string& target, Severity severity) {
  return {"NET", severity, "network.unreachable", {{"target", redact(target)}}, {fix::Rerun{}},
          {"check_vpn_proxy", "try_mirror", "retry"}};
}

Diagnosis upstream(uint16_t status) {
  return {"GW", Severity::warning, "gateway.upstream", {{"status", std::to_string(status)}}, {fix::Rerun{}},
          {"wait_retry", "contact_support"}};
}

std::optional<Diagnosis> from_status(uint16_t status, const std::string& tool, const RuleContext& ctx) {
  if (status == 400 || status == 422) return protocol_mismatch(tool, status, ctx);
  if (status == 401 || status == 403) return auth_checklist(tool, status);
  if (status == 404) return url_recheck(tool, ctx);
  if (status == 429 || (status >= 500 && status <= 599)) return upstream(status);
  return std::nullopt;
}

// The gateway's host, or the whole preset address when it has none.
std::string gateway_target(const AppConfig& config) {
  auto url = parse_url(trim(config.gateway.base_url));
  if (url && url->host && !url->host->empty()) return *url->host;
  return config.gateway.base_url;
}

enum class OutputFault { not_on_path, network, auth, not_found };

// Tried in this order; the first group with a hit decides.
struct OutputGroup {
  OutputFault fault;
  std::vector<std::string_view> needles;
};
const std::vector<OutputGroup>& output_groups() {
  static const std::vector<OutputGroup> groups = {
      {OutputFault::not_on_path,
       {"is not recognized", "command not found", "no such file or directory", "not found on path"}},
      {OutputFault::network, {"enotfound", "econnrefused", "econnreset", "etimedout", "eai_again", "getaddrinfo",
                              "fetch failed", "network error"}},
      {OutputFault::auth, {"401", "403", "unauthorized", "invalid api key", "incorrect api key"}},
      {OutputFault::not_found, {"404"}},
  };
  return groups;
}

std::optional<Diagnosis> from_output(const Symptom& s, const RuleContext& ctx) {
  const std::string output = ascii_lower(s.output_tail);
  for (const auto& group : output_groups()) {
    bool hit = std::any_of(group.needles.begin(), group.needles.end(),
                           [&](std::string_view needle) { return output.find(needle) != std::string::npos; });
    if (!hit) continue;
    switch (group.fault) {
      case OutputFault::not_on_path: return path_not_refreshed(s.tool, ctx);
      case OutputFault::network: return unreachable(gateway_target(ctx.config), Severity::blocking);
      case OutputFault::auth: return auth_checklist(s.tool, std::nullopt);
      case OutputFault::not_found: return url_recheck(s.tool, ctx);
    }
  }
  return std::nullopt;
}

std::optional<Diagnosis> from_symptom(const Symptom& s, const RuleContext& ctx) {
  switch (s.kind) {
    case SymptomKind::http_status: return from_status(s.status, s.tool, ctx);
    case SymptomKind::command_not_found: return path_not_refreshed(s.tool, ctx);
    case SymptomKind::command_failed: return from_output(s, ctx);
    case SymptomKind::no_effect_after_config: return restart_terminal(s.tool);
    case SymptomKind::network_error:
    case SymptomKind::timeout: return unreachable(s.target, Severity::blocking);
    case SymptomKind::app_blocked_by_os: return app_blocked(s.app, ctx);
    case SymptomKind::env_var_conflict: return std::nullopt;  // feeds D's names
    case SymptomKind::protocol_mismatch: return protocol_mismatch(s.tool, std::nullopt, ctx);
  }
  return std::nullopt;
}

bool failing(CheckStatus status) { return status == CheckStatus::warn || status == CheckStatus::fail; }

// One NET diagnosis for the network checks that found their host unreachable.
std::optional<Diagnosis> snapshot_network(const EnvSnapshot& snapshot) {
  std::vector<std::string> targets;
  bool any = false, any_fail = false;
  for (const char* id : {"network_gateway", "network_npm", "network_github"}) {
    for (const auto& check : snapshot.checks) {
      if (check.id != id || !failing(check.status) || check.code != "network.unreachable") continue;
      any = true;
      any_fail = any_fail || check.status == CheckStatus::fail;
      auto target = check.params.find("target");
      if (target == check.params.end() || trim(target->second).empty()) continue;
      if (std::find(targets.begin(), targets.end(), target->second) == targets.end())
        targets.push_back(target->second);
    }
  }
  if (!any) return std::nullopt;
  std::string joined;
  for (const auto& t : targets) joined += (joined.empty() ? "" : ", ") + t;
  return unreachable(joined.empty() ? "-" : joined, any_fail ? Severity::blocking : Severity::warning);
}

bool looks_like_gateway_variable(const std::string& name) {
  std::string upper = trim(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view suffix : {"_API_KEY", "_BASE_URL", "_AUTH_TOKEN", "_API_BASE"})
    if (upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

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
    bool present = finding.present_in_session || !finding.sources.empty();
    if (!present || !looks_like_gateway_variable(finding.name)) continue;
    add_name(names, finding.name);
    found = true;
  }
  if (found) return;
  auto listed = check->params.find("names");
  if (listed == check->params.end()) return;
  size_t start = 0;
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
  for (auto& d : all)
    if (seen.insert(d.rule_id).second) out.push_back(std::move(d));
  std::stable_sort(out.begin(), out.end(), [](const Diagnosis& a, const Diagnosis& b) {
    return severity_rank(a.severity) < severity_rank(b.severity);
  });
  return out;
}

}  // namespace

std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config, const DiagnoseHost& host) {
  const EnvSnapshot* snapshot = request.snapshot ? &*request.snapshot : nullptr;
  RuleContext ctx{config, host, snapshot};
  std::vector<Diagnosis> all;
  std::set<std::string> conflict_names;

  for (const auto& symptom : request.symptoms) {
    if (symptom.kind == SymptomKind::env_var_conflict) add_name(conflict_names, symptom.name);
    if (auto d = from_symptom(symptom, ctx)) all.push_back(std::move(*d));
  }
  if (snapshot) {
    for (const auto& tool : snapshot->tools)
      if (tool.installed && !tool.on_path) all.push_back(path_not_refreshed(tool.id, ctx));
    if (auto net = snapshot_network(*snapshot)) all.push_back(std::move(*net));
    snapshot_conflicts(*snapshot, conflict_names);
  }
  if (!conflict_names.empty()) all.push_back(env_conflict(conflict_names, ctx));
  return finish(std::move(all));
}

std::vector<Diagnosis> diagnose(const DiagnoseRequest& request, const AppConfig& config, const Env& env) {
  return diagnose(request, config, diagnose_host(env));
}

}  // namespace qv
