// The diagnosis records as the page sends and receives them.
#include "core/enum_names.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "verify/diagnosis.hpp"

namespace qv {

namespace {

// One table serves both directions, writing through name and reading through parse, so the two
// cannot drift apart. The texts are part of the JSON format: changing one breaks whoever sends or
// expects the old word.
constexpr EnumNames<SymptomKind, 10> kSymptomKindNames{{{
    {SymptomKind::http_status, "http_status"},
    {SymptomKind::command_not_found, "command_not_found"},
    {SymptomKind::command_failed, "command_failed"},
    {SymptomKind::no_effect_after_config, "no_effect_after_config"},
    {SymptomKind::network_error, "network_error"},
    {SymptomKind::timeout, "timeout"},
    {SymptomKind::app_blocked_by_os, "app_blocked_by_os"},
    {SymptomKind::env_var_conflict, "env_var_conflict"},
    {SymptomKind::protocol_mismatch, "protocol_mismatch"},
    {SymptomKind::not_configured, "not_configured"},
}}};
// Stops the build when the table does not pass its own completeness check; a new kind needs a row
// here and a larger count in the type.
static_assert(kSymptomKindNames.complete());

constexpr EnumNames<Severity, 3> kSeverityNames{
    {{{Severity::info, "info"}, {Severity::warning, "warning"}, {Severity::blocking, "blocking"}}}};
static_assert(kSeverityNames.complete());
constexpr const char* kRuleIds[] = {"A",   "B",     "C",      "D",     "E",  "F",   "G",    "NET",
                                    "GW",  "TLS",   "MODEL",  "ACCESS", "PROXY", "PS", "NPM", "OTHER", "CONFIG"};

// An unknown name gives an empty optional, not an error; read_symptom turns it into a message that
// says where the name stood.
std::optional<SymptomKind> parse_symptom_kind(std::string_view name) { return kSymptomKindNames.parse(name); }

std::optional<Severity> parse_severity(std::string_view name) { return kSeverityNames.parse(name); }

// The writer and the reader both ask this function, so they agree on which kinds carry a tool. A
// new kind falls under the default and has no "tool" member until it is listed here.
bool has_tool(SymptomKind kind) {
  switch (kind) {
    case SymptomKind::http_status:
    case SymptomKind::command_not_found:
    case SymptomKind::command_failed:
    case SymptomKind::no_effect_after_config:
    case SymptomKind::protocol_mismatch:
    case SymptomKind::not_configured: return true;
    default: return false;
  }
}

// Also shared by both directions, but the message is optional where the tool is required.
bool has_message(SymptomKind kind) { return kind == SymptomKind::http_status || kind == SymptomKind::network_error; }

}  // namespace

std::string_view symptom_kind_name(SymptomKind kind) { return kSymptomKindNames.name(kind); }
std::string_view severity_name(Severity severity) { return kSeverityNames.name(severity); }

// ---- JSON forms -------------------------------------------------------------------

json to_json(const Symptom& s) {
  // Only the members that belong to the kind are written, so a value left in some other field of
  // the symptom does not reach the JSON.
  json out;
  out["kind"] = symptom_kind_name(s.kind);
  if (s.kind == SymptomKind::http_status) out["status"] = s.status;
  if (has_tool(s.kind)) out["tool"] = s.tool;
  if (s.kind == SymptomKind::command_failed) out["outputTail"] = s.output_tail;
  if (s.kind == SymptomKind::network_error || s.kind == SymptomKind::timeout) out["target"] = s.target;
  if (s.kind == SymptomKind::app_blocked_by_os) out["app"] = s.app;
  if (s.kind == SymptomKind::env_var_conflict) out["name"] = s.name;
  // An empty message is left out, and the reader turns a missing one back into an empty text, so
  // nothing is lost on the way. The path of a missing command works the same way.
  if (has_message(s.kind) && !s.message.empty()) out["message"] = s.message;
  if (s.kind == SymptomKind::command_not_found && !s.path.empty()) out["path"] = s.path;
  return out;
}

json to_json(const DiagnoseRequest& request) {
  json symptoms = json::array();
  for (const auto& s : request.symptoms) symptoms.push_back(to_json(s));
  json out;
  out["symptoms"] = std::move(symptoms);
  // The member is always written, as null when there is no snapshot; the reader treats null and a
  // missing member alike.
  out["snapshot"] = request.snapshot ? to_json(*request.snapshot) : json(nullptr);
  return out;
}

json to_json(const Diagnosis& d) {
  json actions = json::array();
  for (const auto& a : d.actions) actions.push_back(to_json(a));
  json out;
  out["ruleId"] = d.rule_id;
  // Severity travels as its name, not as a number, so the order of the enum can change without
  // changing the format.
  out["severity"] = severity_name(d.severity);
  out["code"] = d.code;
  out["params"] = params_to_json(d.params);
  out["actions"] = std::move(actions);
  out["checklist"] = d.checklist;
  return out;
}

json to_json(const std::vector<Diagnosis>& diagnoses) {
  json out = json::array();
  for (const auto& d : diagnoses) out.push_back(to_json(d));
  return out;
}

namespace {

using namespace jr;

// A record read by another service's reader, with its complaint placed at `path`.
template <class T>
T nested(Result<T> read, const std::string& path) {
  // fail must not return, because the next line takes the value out of the result. The inner
  // reader's own text is kept, behind the path at which it was called.
  if (!read) fail("invalid value at " + path + ": " + read.error().text);
  return std::move(read.value());
}

std::string read_tool(const json& o, const std::string& path) {
  std::string tool = req_str(o, path, "tool");
  // The comparison is exact, so "Codex" is refused. Another supported tool has to be added here
  // before its symptoms can be read.
  if (tool != "codex" && tool != "claude-code") fail("unknown variant `" + tool + "` at " + where(path, "tool"));
  return tool;
}

Symptom read_symptom(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  // The kind is read first because it decides which of the other members are required; members
  // that belong to other kinds are not looked at.
  std::string kind = req_str(o, path, "kind");
  auto parsed = parse_symptom_kind(kind);
  if (!parsed) fail("unknown variant `" + kind + "` at " + where(path, "kind"));
  Symptom s;
  s.kind = *parsed;
  // The limit of 65535 is the largest uint16_t, so the cast cannot cut off digits: 65536 is
  // refused instead of turning into 0.
  if (s.kind == SymptomKind::http_status) s.status = static_cast<uint16_t>(req_u64(o, path, "status", 65535));
  if (has_tool(s.kind)) s.tool = read_tool(o, path);
  if (s.kind == SymptomKind::command_failed) s.output_tail = req_str(o, path, "outputTail");
  if (s.kind == SymptomKind::network_error || s.kind == SymptomKind::timeout) s.target = req_str(o, path, "target");
  if (s.kind == SymptomKind::app_blocked_by_os) s.app = req_str(o, path, "app");
  if (s.kind == SymptomKind::env_var_conflict) s.name = req_str(o, path, "name");
  if (has_message(s.kind)) s.message = optional_str(o, path, "message").value_or("");
  if (s.kind == SymptomKind::command_not_found) s.path = optional_str(o, path, "path").value_or("");
  return s;
}

DiagnoseRequest read_request(const json& v) {
  const json& o = object_at(v, "");
  DiagnoseRequest r;
  // The list must be present, though this function asks for no minimum length, so a request can
  // rest on its snapshot alone.
  r.symptoms = req_list(o, "", "symptoms", read_symptom);
  // The snapshot may be null or left out.
  if (const json* snapshot = optional_member(o, "snapshot"); snapshot && !snapshot->is_null())
    r.snapshot = nested(env_snapshot_from_json(*snapshot), "snapshot");
  return r;
}

Diagnosis read_diagnosis(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  Diagnosis d;
  d.rule_id = req_str(o, path, "ruleId");
  if (std::find(std::begin(kRuleIds), std::end(kRuleIds), d.rule_id) == std::end(kRuleIds))
    fail("unknown variant `" + d.rule_id + "` at " + where(path, "ruleId"));
  std::string severity = req_str(o, path, "severity");
  auto parsed = parse_severity(severity);
  if (!parsed) fail("unknown variant `" + severity + "` at " + where(path, "severity"));
  d.severity = *parsed;
  d.code = req_str(o, path, "code");
  const std::string params_path = where(path, "params");
  const json& params = object_at(member(o, path, "params"), params_path);
  // Parameter names are free, as they differ from rule to rule, but the values are read as
  // strings. The key becomes part of the path, so an error points at the exact parameter.
  for (auto it = params.begin(); it != params.end(); ++it)
    d.params[it.key()] = as_string(it.value(), where(params_path, it.key()));
  // Actions have a reader of their own that returns a Result; nested joins it to this one and adds
  // the position in the list to its complaint.
  d.actions = req_list(o, path, "actions", [](const json& a, const std::string& at) {
    return nested(fix_action_from_json(a), at);
  });
  d.checklist = req_str_list(o, path, "checklist");
  return d;
}

}  // namespace

Result<Symptom> symptom_from_json(const json& v) {
  // The read_* functions return plain values and complain through fail, so they have to run inside
  // read_record, which hands the caller a Result.
  return read_record([&] { return read_symptom(v, ""); });
}
Result<DiagnoseRequest> diagnose_request_from_json(const json& v) {
  return read_record([&] { return read_request(v); });
}
Result<Diagnosis> diagnosis_from_json(const json& v) {
  return read_record([&] { return read_diagnosis(v, ""); });
}
Result<std::vector<Diagnosis>> diagnoses_from_json(const json& v) {
  return read_record([&] {
    const json& list = as_array(v, "top level");
    std::vector<Diagnosis> out;
    // The index goes into the path, so the error tells which entry is wrong. One bad entry fails
    // the whole list; the entries read before it are not returned.
    for (size_t i = 0; i < list.size(); ++i) out.push_back(read_diagnosis(list[i], index_path("", i)));
    return out;
  });
}

}  // namespace qv
