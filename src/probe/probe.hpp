#pragma once
// The live gateway check: one minimal request in the chosen protocol, and the
// gateway's model list, each turned into a small classified verdict. The API
// key travels only in request headers and is scrubbed from everything that
// comes back before anything looks at it; it is never logged or returned.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "guide/gateway_rules.hpp"
#include "net/http_client.hpp"

namespace qv {

// Why a check failed. Shared with the command-line check of verification.
enum class ErrorClass {
  auth,
  not_found,
  protocol_mismatch,
  rate_limited,
  server_error,
  network,
  timeout,
  tls,
  not_https,
  command_not_found,
  command_failed,
  unknown,
  // The gateway knows the key but not the model, or the key may not use it (400/404 naming it).
  model_rejected,
  // 403: the key is valid, its rights do not cover this model, region or address.
  forbidden,
  count_,
};
std::string_view error_class_name(ErrorClass value);
std::optional<ErrorClass> parse_error_class(std::string_view name);

// The header that carries the key. The configure page's test sends both for the Messages
// protocol (either may be what the gateway wants); a tool sends exactly one.
enum class AuthHeader { both, bearer, x_api_key };

struct GatewayProbeRequest {
  std::string base_url;  // as typed
  std::string api_key;   // memory only
  std::string model;     // may be empty
  GatewayProtocol protocol = GatewayProtocol::responses;
  AuthHeader auth = AuthHeader::both;
};
// Strict reading: all four members are required.
Result<GatewayProbeRequest> probe_request_from_json(const json& value);

// The verdict of one request.
struct GatewayCheck {
  bool ok = false;
  std::optional<uint16_t> http_status;
  std::optional<uint64_t> latency_ms;  // absent when refused before sending
  std::optional<ErrorClass> error_class;
  std::optional<std::string> message;  // the gateway's text or the transport error, cleaned
};

struct ModelList {
  GatewayCheck gateway;
  std::vector<std::string> models;  // at most 200, distinct, in the gateway's order
};

struct ConnectivityReport {
  UrlPreview url;
  KeyValidation key;
  std::optional<ModelList> models;     // both absent when nothing was sent
  std::optional<GatewayCheck> gateway;
};

json to_json(const GatewayCheck& check);
json to_json(const ModelList& list);
json to_json(const ConnectivityReport& report);
Result<GatewayCheck> gateway_check_from_json(const json& value);

inline constexpr size_t kProbeBodyLimit = 16 * 1024;
inline constexpr size_t kModelListBodyLimit = 512 * 1024;
inline constexpr size_t kMaxModels = 200;

// One POST in the request's protocol.
GatewayCheck probe_gateway(const GatewayProbeRequest& request, const net::HttpClient& client);
// One GET of the protocol's model list.
ModelList list_gateway_models(const GatewayProbeRequest& request, const net::HttpClient& client);
// Address preview and key verdict; when both allow it, the probe and the model
// list run concurrently on the address as typed.
ConnectivityReport test_connectivity(const GatewayProbeRequest& request, const AppConfig& config,
                                     const net::HttpClient& client);

// The rules, exposed for tests.

// The typed address, trimmed, without trailing "#" and "/", with `path`
// appended unless it already ends with it.
std::string request_address(std::string_view base_url, std::string_view path);
std::string_view probe_path(GatewayProtocol protocol);
std::string_view model_list_path(GatewayProtocol protocol);
// https, or http to a loopback host. Text that is no URL at all is let through
// (the send then fails and is classified).
bool may_send_to(std::string_view address);
// The compact probe body, keys in ascending order.
std::string probe_body(GatewayProtocol protocol, const std::string& model);
// The gateway's own error text from a scrubbed body, cleaned and cut; absent when blank.
// `secret` is scrubbed again from the decoded text.
std::optional<std::string> gateway_message(std::string_view scrubbed_body, std::string_view secret);

struct StatusVerdict {
  bool ok = false;
  std::optional<ErrorClass> error_class;
};
// How a probe's HTTP status reads; `message` is what gateway_message found.
StatusVerdict classify_status(uint16_t status, std::string_view scrubbed_body,
                              const std::optional<std::string>& message);
// "The model 'x' does not exist", "model_not_found", "Unknown model: x" — but not an
// address that merely contains the word ("/model-gw/v1 not found").
bool names_rejected_model(std::string_view text);

// How a transport failure reads, from the failure's cleaned text.
ErrorClass classify_transport(net::TransportKind kind, std::string_view message);

}  // namespace qv
