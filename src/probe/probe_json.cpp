// The probe's records as JSON.
#include <array>

#include "core/json_read.hpp"
#include "probe/probe.hpp"

namespace qv {

namespace {

constexpr std::array<std::string_view, size_t(ErrorClass::count_)> kErrorClassNames = {
    "auth",    "not_found", "protocol_mismatch", "rate_limited",      "server_error",   "network",
    "timeout", "tls",       "not_https",         "command_not_found", "command_failed", "unknown",
};

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

GatewayProtocol read_protocol(const json& value, const std::string& path) {
  std::string name = jr::as_string(value, path);
  for (auto p : {GatewayProtocol::responses, GatewayProtocol::chat_completions, GatewayProtocol::anthropic_messages})
    if (protocol_name(p) == name) return p;
  jr::fail("unknown variant `" + name + "` at " + path +
           ", expected one of `responses`, `chat_completions`, `anthropic_messages`");
}

ErrorClass read_error_class(const json& value, const std::string& path) {
  std::string name = jr::as_string(value, path);
  for (size_t i = 0; i < kErrorClassNames.size(); ++i)
    if (kErrorClassNames[i] == name) return ErrorClass(i);
  jr::fail("unknown variant `" + name + "` at " + path);
}

}  // namespace

std::string_view error_class_name(ErrorClass value) { return kErrorClassNames.at(size_t(value)); }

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
  out["models"] = report.models ? to_json(*report.models) : json(nullptr);
  out["gateway"] = report.gateway ? to_json(*report.gateway) : json(nullptr);
  return out;
}

Result<GatewayCheck> gateway_check_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    GatewayCheck c;
    c.ok = jr::req_bool(o, "", "ok");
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
