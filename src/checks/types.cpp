/*
 * Writes check results, tool facts, environment findings and whole snapshots as JSON, reads them
 * back, and keeps the tables that tie check ids and statuses to their text names. On the way out,
 * the to_json overload of a larger record calls those of its parts. On the way in, a public
 * function wraps a reader in read_record, and readers hand the path of the current member down so
 * that an error can name it. Member names and variant words are spelled out on both sides, so a
 * change to one side needs the same change on the other.
 */
#include "checks/types.hpp"

#include <chrono>
#include <ctime>

#include "core/enum_names.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// Ties an id to two spellings: name is the one parse_check_id matches, while log_name is only
// handed out by check_log_name.
struct CheckName {
  CheckId value;
  const char* name;
  const char* log_name;
};

// Rows have to stand in the order of CheckId, because the name lookups index this table with the
// enum's numeric value instead of searching it.
constexpr CheckName kCheckNames[kCheckCount] = {
    {CheckId::os, "os", "Os"},
    {CheckId::windows_terminal, "windows_terminal", "WindowsTerminal"},
    {CheckId::node, "node", "Node"},
    {CheckId::npm, "npm", "Npm"},
    {CheckId::codex, "codex", "Codex"},
    {CheckId::claude_code, "claude_code", "ClaudeCode"},
    {CheckId::cc_switch, "cc_switch", "CcSwitch"},
    {CheckId::codex_app, "codex_app", "CodexApp"},
    {CheckId::env_vars, "env_vars", "EnvVars"},
    {CheckId::network_npm, "network_npm", "NetworkNpm"},
    {CheckId::network_gateway, "network_gateway", "NetworkGateway"},
    {CheckId::network_github, "network_github", "NetworkGithub"},
};

// Guards that order at build time. A forgotten last row would be zero-filled and so carry
// CheckId::os again, which is out of order at index 11.
static_assert(std::size(kCheckNames) == kCheckCount && in_enum_order(kCheckNames));

constexpr EnumNames<CheckStatus, 4> kStatusNames{{{{CheckStatus::pass, "pass"},
                                                   {CheckStatus::warn, "warn"},
                                                   {CheckStatus::fail, "fail"},
                                                   {CheckStatus::skipped, "skipped"}}}};
static_assert(kStatusNames.complete());

// Ranks pass 0, warn 1 and the rest 2. Skipped would tie with fail here, so overall_status drops
// it before asking for a rank.
int severity(CheckStatus s) { return s == CheckStatus::pass ? 0 : s == CheckStatus::warn ? 1 : 2; }

}  // namespace

json params_to_json(const Params& params) {
  json out = json::object();
  for (const auto& [k, v] : params) out[k] = v;  // std::map keeps keys sorted
  return out;
}

const std::array<CheckId, kCheckCount>& all_check_ids() {
  // Built once, on first use, from the name table, so the list has the table's order and the
  // returned reference stays valid for later callers.
  static const std::array<CheckId, kCheckCount> ids = [] {
    std::array<CheckId, kCheckCount> out{};
    for (size_t i = 0; i < kCheckCount; ++i) out[i] = kCheckNames[i].value;
    return out;
  }();
  return ids;
}

// The id must be a declared enumerator, since it is used as an index without a range check.
std::string_view check_id_name(CheckId id) { return kCheckNames[static_cast<size_t>(id)].name; }
std::string_view check_log_name(CheckId id) { return kCheckNames[static_cast<size_t>(id)].log_name; }

// The match is exact and case-sensitive: "claude_code" is found, while "ClaudeCode" and
// "claude-code" give nullopt.
std::optional<CheckId> parse_check_id(std::string_view name) {
  for (const auto& c : kCheckNames)
    if (name == c.name) return c.value;
  return std::nullopt;
}

std::string_view check_status_name(CheckStatus s) { return kStatusNames.name(s); }

std::optional<CheckStatus> parse_check_status(std::string_view name) { return kStatusNames.parse(name); }

// An empty list gives skipped, the same answer as a list in which everything was skipped.
CheckStatus overall_status(const std::vector<CheckStatus>& statuses) {
  std::optional<CheckStatus> worst;
  for (CheckStatus s : statuses) {
    if (s == CheckStatus::skipped) continue;
    // The first status that counts is taken as it is, and a later one replaces it only when
    // strictly worse, so {pass, skipped, warn, pass} ends as warn.
    if (!worst || severity(s) > severity(*worst)) worst = s;
  }
  return worst.value_or(CheckStatus::skipped);
}

// Sets only status and code. The id is still empty, and check_result_from_json refuses an empty
// id, so a caller has to fill it in before the result is written for reading back.
CheckResult new_result(CheckStatus status, std::string code) {
  CheckResult r;
  r.status = status;
  r.code = std::move(code);
  return r;
}

json to_json(const FixAction& fix) {
  // The lambda is compiled once per alternative, and if constexpr drops the branches that use
  // fields the type does not have. The last else serves Rerun; a new alternative needs its own
  // branch above it, or it would be written as rerun too.
  return std::visit(
      [](const auto& f) -> json {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, fix::OpenUrl>)
          return {{"kind", "open_url"}, {"url", f.url}, {"labelCode", f.label_code}};
        else if constexpr (std::is_same_v<T, fix::GoToStep>)
          return {{"kind", "go_to_step"}, {"step", f.step}};
        else if constexpr (std::is_same_v<T, fix::Install>)
          return {{"kind", "install"}, {"tool", f.tool}};
        else if constexpr (std::is_same_v<T, fix::Instructions>)
          return {{"kind", "instructions"}, {"code", f.code}, {"params", params_to_json(f.params)}};
        else if constexpr (std::is_same_v<T, fix::RepairPath>)
          return {{"kind", "repair_path"}, {"dir", f.dir}};
        else if constexpr (std::is_same_v<T, fix::CleanEnvVars>)
          return {{"kind", "clean_env_vars"}, {"names", f.names}};
        else if constexpr (std::is_same_v<T, fix::OpenSystemUri>)
          return {{"kind", "open_system_uri"}, {"uri", f.uri}};
        else if constexpr (std::is_same_v<T, fix::SetCaFile>)
          return {{"kind", "set_ca_file"}};
        else
          return {{"kind", "rerun"}};
      },
      fix);
}

json to_json(const CheckResult& r) {
  // Started as an array so that a result without fixes is written as [] and not as null.
  json fixes = json::array();
  for (const auto& f : r.fixes) fixes.push_back(to_json(f));
  json out;
  out["id"] = r.id;
  out["status"] = check_status_name(r.status);
  out["code"] = r.code;
  out["params"] = params_to_json(r.params);
  out["details"] = r.details;
  out["fixes"] = std::move(fixes);
  out["durationMs"] = r.duration_ms;
  return out;
}

namespace {
// An unset value is written as null instead of being left out, because the strict readers expect
// the member to be there. An empty string stays an empty string.
json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
}  // namespace

json to_json(const ToolInfo& t) {
  json out;
  out["id"] = t.id;
  out["installed"] = t.installed;
  out["version"] = optional_text(t.version);
  out["path"] = optional_text(t.path);
  out["onPath"] = t.on_path;
  out["npmGlobalBin"] = optional_text(t.npm_global_bin);
  return out;
}

json to_json(const EnvVarSource& s) { return {{"kind", s.kind}, {"location", s.location}}; }

json to_json(const EnvVarFinding& f) {
  json sources = json::array();
  for (const auto& s : f.sources) sources.push_back(to_json(s));
  json out;
  out["name"] = f.name;
  out["presentInSession"] = f.present_in_session;
  out["valueMasked"] = optional_text(f.value_masked);
  out["sources"] = std::move(sources);
  return out;
}

json to_json(const EnvSnapshot& s) {
  json tools = json::array(), vars = json::array(), checks = json::array();
  for (const auto& t : s.tools) tools.push_back(to_json(t));
  for (const auto& v : s.env_vars) vars.push_back(to_json(v));
  for (const auto& c : s.checks) checks.push_back(to_json(c));
  json out;
  out["os"] = to_json(s.os);
  out["tools"] = std::move(tools);
  out["envVars"] = std::move(vars);
  out["checks"] = std::move(checks);
  // Copied from the snapshot, not worked out from its checks, so whoever builds the snapshot has
  // to set it first.
  out["overall"] = check_status_name(s.overall);
  out["generatedAt"] = s.generated_at;
  return out;
}

namespace {

using namespace jr;

// Values have to be strings: {"count": "3"} is read, {"count": 3} is refused with the path of
// count. The loop runs to v.end(), which is valid because object_at hands back v itself.
Params read_params(const json& v, const std::string& path) {
  Params params;
  for (auto it = object_at(v, path).begin(); it != v.end(); ++it)
    params[it.key()] = as_string(it.value(), where(path, it.key()));
  return params;
}

// Returns the text unchanged if it equals an allowed word. Otherwise the value and its path go to
// fail, which must not return, since no return statement follows it.
std::string read_enum(const json& obj, const std::string& path, const std::string& key,
                      std::initializer_list<std::string_view> allowed) {
  std::string s = req_str(obj, path, key);
  for (auto a : allowed)
    if (s == a) return s;
  fail("unknown variant `" + s + "` at " + where(path, key));
}

// The kind is read first because it decides which other members are needed. Members the kind does
// not use are not looked at.
FixAction read_fix(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  std::string kind = req_str(o, path, "kind");
  if (kind == "open_url") return fix::OpenUrl{req_str(o, path, "url"), req_str(o, path, "labelCode")};
  if (kind == "go_to_step")
    return fix::GoToStep{read_enum(o, path, "step",
                                   {"welcome", "env_check", "install", "configure", "verify", "diagnose", "done"})};
  // Tool ids are spelled with hyphens, unlike check ids: "claude-code" is accepted here and
  // "claude_code" is not.
  if (kind == "install")
    return fix::Install{read_enum(o, path, "tool", {"node", "codex", "claude-code", "cc-switch", "codex-app"})};
  if (kind == "instructions")
    return fix::Instructions{req_str(o, path, "code"), read_params(member(o, path, "params"), where(path, "params"))};
  if (kind == "repair_path") return fix::RepairPath{req_str(o, path, "dir")};
  if (kind == "clean_env_vars") return fix::CleanEnvVars{req_str_list(o, path, "names")};
  if (kind == "open_system_uri")
    return fix::OpenSystemUri{read_enum(o, path, "uri", {"ms_store_codex_app", "windows_region_settings"})};
  if (kind == "rerun") return fix::Rerun{};
  if (kind == "set_ca_file") return fix::SetCaFile{};
  fail("unknown variant `" + kind + "` at " + where(path, "kind"));
}

CheckResult read_check_result(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  CheckResult r;
  r.id = req_str(o, path, "id");
  // The id stays text in the record but has to be in the check table, so a result read here can be
  // mapped back to a CheckId.
  if (!parse_check_id(r.id)) fail("unknown variant `" + r.id + "` at " + where(path, "id"));
  std::string status = req_str(o, path, "status");
  auto parsed = parse_check_status(status);
  if (!parsed) fail("unknown variant `" + status + "` at " + where(path, "status"));
  r.status = *parsed;
  r.code = req_str(o, path, "code");
  r.params = read_params(member(o, path, "params"), where(path, "params"));
  r.details = req_str_list(o, path, "details");
  r.fixes = req_list(o, path, "fixes", read_fix);
  r.duration_ms = req_u64(o, path, "durationMs");
  return r;
}

// Accepts two tool ids, a narrower set than the install fix allows. A null version, path or
// npmGlobalBin becomes an unset optional, the reverse of optional_text.
ToolInfo read_tool_info(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  ToolInfo t;
  t.id = read_enum(o, path, "id", {"codex", "claude-code"});
  t.installed = req_bool(o, path, "installed");
  t.version = nullable_str(o, path, "version");
  t.path = nullable_str(o, path, "path");
  t.on_path = req_bool(o, path, "onPath");
  t.npm_global_bin = nullable_str(o, path, "npmGlobalBin");
  return t;
}

EnvVarSource read_source(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  return {read_enum(o, path, "kind", {"process", "user_registry", "machine_registry", "shell_rc", "launchctl"}),
          req_str(o, path, "location")};
}

EnvVarFinding read_finding(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  EnvVarFinding f;
  f.name = req_str(o, path, "name");
  f.present_in_session = req_bool(o, path, "presentInSession");
  f.value_masked = nullable_str(o, path, "valueMasked");
  f.sources = req_list(o, path, "sources", read_source);
  return f;
}

OsInfo read_os(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  OsInfo info;
  info.platform = read_enum(o, path, "platform", {"windows", "macos", "linux", "unknown"});
  info.version = req_str(o, path, "version");
  // build and isAdmin have to be present but may be null, which leaves the optional unset;
  // distribution and kernel further down may be missing altogether.
  const json& build = member(o, path, "build");
  if (!build.is_null()) info.build = as_u64(build, where(path, "build"));
  info.arch = req_str(o, path, "arch");
  info.shell = req_str(o, path, "shell");
  info.home_dir = req_str(o, path, "homeDir");
  const json& admin = member(o, path, "isAdmin");
  if (!admin.is_null()) info.is_admin = as_bool(admin, where(path, "isAdmin"));
  // Linux only; snapshots from other platforms (and older ones) have neither.
  if (auto it = o.find("distribution"); it != o.end() && !it->is_null()) {
    // Once distribution is there, its three fields are required, and their errors carry the path
    // of this inner object.
    std::string at = where(path, "distribution");
    const json& d = object_at(*it, at);
    info.distribution = OsRelease{req_str(d, at, "id"), req_str(d, at, "name"), req_str(d, at, "version")};
  }
  if (auto it = o.find("kernel"); it != o.end() && !it->is_null()) info.kernel = req_str(o, path, "kernel");
  return info;
}

EnvSnapshot read_snapshot(const json& v) {
  const json& o = object_at(v, "");
  EnvSnapshot s;
  s.os = read_os(member(o, "", "os"), "os");
  s.tools = req_list(o, "", "tools", read_tool_info);
  s.env_vars = req_list(o, "", "envVars", read_finding);
  s.checks = req_list(o, "", "checks", read_check_result);
  // Taken as stored and not recomputed with overall_status from the checks just read.
  std::string overall = req_str(o, "", "overall");
  auto parsed = parse_check_status(overall);
  if (!parsed) fail("unknown variant `" + overall + "` at overall");
  s.overall = *parsed;
  // Kept as plain text; the date format is not checked.
  s.generated_at = req_str(o, "", "generatedAt");
  return s;
}

}  // namespace

// read_record turns what fail reports into the error of the Result, so a caller gets a complete
// record or an error, not a half-filled one. The empty path marks the top level.
Result<FixAction> fix_action_from_json(const json& v) {
  return read_record([&] { return read_fix(v, ""); });
}
Result<CheckResult> check_result_from_json(const json& v) {
  return read_record([&] { return read_check_result(v, ""); });
}
Result<ToolInfo> tool_info_from_json(const json& v) {
  return read_record([&] { return read_tool_info(v, ""); });
}
Result<EnvVarFinding> env_var_finding_from_json(const json& v) {
  return read_record([&] { return read_finding(v, ""); });
}
Result<OsInfo> os_info_from_json(const json& v) {
  return read_record([&] { return read_os(v, ""); });
}
Result<EnvSnapshot> env_snapshot_from_json(const json& v) {
  return read_record([&] { return read_snapshot(v); });
}

std::string rfc3339_now() {
  auto now = std::chrono::system_clock::now();
  // Seconds and fraction come from one clock reading: 1700000000045 ms gives 1700000000 s and
  // .045. Two readings could fall on either side of a second and pair the new second with the old
  // fraction.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  char frac[8];
  // The zero padding matters: 45 ms has to become .045, as .45 would mean 450 ms.
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms % 1000));
  return format_utc(secs, "%Y-%m-%dT%H:%M:%S") + frac + "+00:00";
}

}  // namespace qv
