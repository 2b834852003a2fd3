// Reading, writing and admitting telemetry events.
#include <algorithm>
#include <array>
#include <string_view>

#include "core/json_read.hpp"
#include "telemetry/telemetry.hpp"

namespace qv::telemetry {

namespace {

using Names = std::initializer_list<std::string_view>;

// Names are matched exactly, case included. event_from_json refuses a step outside this list, and
// event_allowed tests it again, which also covers events not read from JSON.
constexpr std::array<std::string_view, 7> kSteps = {"welcome", "env_check", "install", "configure",
                                                     "verify",  "diagnose",  "done"};
constexpr std::array<std::string_view, 12> kErrorClasses = {
    "auth",    "not_found", "protocol_mismatch", "rate_limited",      "server_error",   "network",
    "timeout", "tls",       "not_https",         "command_not_found", "command_failed", "unknown"};
// The diagnosis rules' identifiers.
constexpr std::array<std::string_view, 9> kRuleIds = {"A", "B", "C", "D", "E", "F", "G", "NET", "GW"};

template <class List>
bool listed(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// An absent value matches no name.
bool one_of(const std::optional<std::string>& value, Names names) {
  return value && std::find(names.begin(), names.end(), *value) != names.end();
}

// Takes a pointer and a count so that lists of different lengths share one function. A missing key
// and an explicit null both give no value; a value outside the list is an error.
std::optional<std::string> nullable_choice(const json& object, const std::string& key,
                                           const std::string_view* first, size_t count) {
  const json* v = jr::optional_member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  std::string text = jr::as_string(*v, key);
  // The value itself stays out of the message: it came from outside.
  if (std::find(first, first + count, text) == first + count) jr::fail("unknown variant at " + key);
  return text;
}

// Any text passes here; event_allowed later holds status and ruleId to their permitted values.
std::optional<std::string> nullable_text(const json& object, const std::string& key) {
  const json* v = jr::optional_member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  return jr::as_string(*v, key);
}

// A whole number of milliseconds, not negative (a number written without a sign is fine too).
std::optional<uint64_t> nullable_duration(const json& object) {
  const json* v = jr::optional_member(object, "durationMs");
  if (!v || v->is_null()) return std::nullopt;
  // Unsigned is tried first because values above the int64_t range fit only there. An integer
  // stored as signed, such as one set from an int, passes if not negative; -5 and 1.5 fail.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  jr::fail("invalid value at durationMs: expected an unsigned integer");
}

json nullable(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

// Checks the types and the two closed lists, not whether the fields belong together: a step_result
// for "configure" is read without error, yet event_allowed refuses it.
Result<TelemetryEvent> event_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    TelemetryEvent e;
    e.name = jr::req_str(o, "", "name");
    e.step = nullable_choice(o, "step", kSteps.data(), kSteps.size());
    e.status = nullable_text(o, "status");
    e.duration_ms = nullable_duration(o);
    e.error_class = nullable_choice(o, "errorClass", kErrorClasses.data(), kErrorClasses.size());
    e.rule_id = nullable_text(o, "ruleId");
    return e;
  });
}

// Absent values are written as null, not left out, and event_from_json reads null as absent, so
// the two mirror each other. A duration of 0 stays 0.
json to_json(const TelemetryEvent& e) {
  return json{{"name", e.name},
              {"step", nullable(e.step)},
              {"status", nullable(e.status)},
              {"durationMs", e.duration_ms ? json(*e.duration_ms) : json(nullptr)},
              {"errorClass", nullable(e.error_class)},
              {"ruleId", nullable(e.rule_id)}};
}

// An admitted event carries no free text: its name, step, status, error class and rule id each
// match a fixed list or, where allowed, are absent.
bool event_allowed(const TelemetryEvent& e) {
  if (e.step && !listed(kSteps, *e.step)) return false;
  if (e.error_class && !listed(kErrorClasses, *e.error_class)) return false;
  const bool no_diagnosis = !e.error_class && !e.rule_id;
  if (e.name == "wizard_start")
    return one_of(e.step, {"welcome"}) && !e.status && !e.duration_ms && no_diagnosis;
  if (e.name == "wizard_done")
    return one_of(e.step, {"done"}) && one_of(e.status, {"ok", "fail"}) && !e.duration_ms && no_diagnosis;
  if (e.name != "step_result") return false;
  if (one_of(e.step, {"env_check"})) return one_of(e.status, {"pass", "warn", "fail", "skipped"}) && no_diagnosis;
  if (one_of(e.step, {"install"})) return one_of(e.status, {"pass", "fail"}) && no_diagnosis;
  // Only this step may carry an error class or rule id: verify with "fail", "timeout" and "NET" is
  // admitted, while install with "fail" and "timeout" is refused.
  if (one_of(e.step, {"verify"}))
    return one_of(e.status, {"pass", "fail"}) && (!e.rule_id || listed(kRuleIds, *e.rule_id));
  return false;
}

json to_json(const TelemetryStatus& s) {
  return json{{"enabled", s.enabled}, {"configured", s.configured}, {"queued", s.queued}, {"sessionId", s.session_id}};
}

std::chrono::seconds flush_interval(uint64_t configured_seconds) {
  // Clamped while still unsigned, before the conversion to a signed count: 0 gives 5 seconds, 60
  // stays 60 and 100000 gives 86400.
  constexpr uint64_t kShortest = 5;
  // Capped at a day so that a huge configured value cannot overflow the clock.
  return std::chrono::seconds(std::clamp<uint64_t>(configured_seconds, kShortest, 86'400));
}

}  // namespace qv::telemetry
