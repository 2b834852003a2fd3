// The probe's records as JSON.
#include <array>

#include "core/enum_names.hpp"
#include "core/json_read.hpp"
#include "probe/probe.hpp"

namespace qv {

namespace {

// Converts probe requests and gateway checks from JSON into records, and checks, model lists and
// connectivity reports from records into JSON. The readers work in a lambda under jr::read_record,
// which supplies the Result. The writers nest: a report is built from the writers for a check and
// for a model list. Error classes go through one name table in both directions, so a written class
// reads back as the same value.
constexpr EnumNames<ErrorClass, size_t(ErrorClass::count_)> kErrorClassNames{{{
    {ErrorClass::auth, "auth"},
    {ErrorClass::not_found, "not_found"},
    {ErrorClass::protocol_mismatch, "protocol_mismatch"},
    {ErrorClass::rate_limited, "rate_limited"},
    {ErrorClass::server_error, "server_error"},
    {ErrorClass::network, "network"},
    {ErrorClass::timeout, "timeout"},
    {ErrorClass::tls, "tls"},
    {ErrorClass::not_https, "not_https"},
    {ErrorClass::command_not_found, "command_not_found"},
    {ErrorClass::command_failed, "command_failed"},
    {ErrorClass::unknown, "unknown"},
    {ErrorClass::model_rejected, "model_rejected"},
    {ErrorClass::forbidden, "forbidden"},
}}};
// The table takes its size from ErrorClass::count_, and the build stops here unless complete()
// accepts the entries.
static_assert(kErrorClassNames.complete());

// An absent value becomes an explicit null, so the key stays in the object. A present zero or
// empty text is still a value: a latency of 0 is written as 0.
template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Compares the text with protocol_name of each listed protocol. A new protocol has to be added
// both to this list and to the names in the error text. The function relies on jr::fail not
// returning.
GatewayProtocol read_protocol(const json& value, const std::string& path) {
  std::string name = jr::as_string(value, path);
  for (auto p : {GatewayProtocol::responses, GatewayProtocol::chat_completions, GatewayProtocol::anthropic_messages})
    if (protocol_name(p) == name) return p;
  jr::fail("unknown variant `" + name + "` at " + path +
           ", expected one of `responses`, `chat_completions`, `anthropic_messages`");
}

ErrorClass read_error_class(const json& value, const std::string& path) {
  std::string name = jr::as_string(value, path);
  if (auto known = kErrorClassNames.parse(name)) return *known;
  jr::fail("unknown variant `" + name + "` at " + path);
}

}  // namespace

std::string_view error_class_name(ErrorClass value) { return kErrorClassNames.name(value); }

std::optional<ErrorClass> parse_error_class(std::string_view name) { return kErrorClassNames.parse(name); }

Result<GatewayProbeRequest> probe_request_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    GatewayProbeRequest r;
    r.base_url = jr::req_str(o, "", "baseUrl");
    r.api_key = jr::req_str(o, "", "apiKey");
    r.model = jr::req_str(o, "", "model");
    r.protocol = read_protocol(jr::member(o, "", "protocol"), "protocol");
    return r;
  });
}

json to_json(const GatewayCheck& check) {
  json out;
  out["ok"] = check.ok;
  out["httpStatus"] = or_null(check.http_status);
  out["latencyMs"] = or_null(check.latency_ms);
  // Written by name, not through or_null, which would hand the enum itself to json.
  out["errorClass"] = check.error_class ? json(error_class_name(*check.error_class)) : json(nullptr);
  out["message"] = or_null(check.message);
  return out;
}

json to_json(const ModelList& list) {
  json out;
  out["gateway"] = to_json(list.gateway);
  out["models"] = list.models;
  return out;
}

json to_json(const ConnectivityReport& report) {
  json out;
  out["url"] = to_json(report.url);
  out["key"] = to_json(report.key);
  // This member holds a whole ModelList, so the names end up one level down, under "models" inside
  // "models".
  out["models"] = report.models ? to_json(*report.models) : json(nullptr);
  out["gateway"] = report.gateway ? to_json(*report.gateway) : json(nullptr);
  return out;
}

Result<GatewayCheck> gateway_check_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    GatewayCheck c;
    c.ok = jr::req_bool(o, "", "ok");
    // A missing key and an explicit null both leave the field empty; the pointer is tested before
    // it is followed. The limit of 999 fits a uint16_t, so the cast loses nothing.
    if (const json* v = jr::optional_member(o, "httpStatus"); v && !v->is_null())
      c.http_status = static_cast<uint16_t>(jr::as_u64(*v, "httpStatus", 999));
    if (const json* v = jr::optional_member(o, "latencyMs"); v && !v->is_null())
      c.latency_ms = jr::as_u64(*v, "latencyMs");
    if (const json* v = jr::optional_member(o, "errorClass"); v && !v->is_null())
      c.error_class = read_error_class(*v, "errorClass");
    c.message = jr::nullable_str(o, "", "message");
    return c;
  });
}

}  // namespace qv
