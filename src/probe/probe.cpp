/*
 * Sends a small POST and a model-list GET to a gateway and turns each result into a GatewayCheck.
 * Both go the same way: build the address, refuse it if the key would travel in clear text, then
 * let exchange prepare, send, scrub and classify. A failure before or during sending gets its
 * verdict from a helper; an answer outside 2xx goes through gateway_message and then
 * classify_status, which needs that message. The list call reads its answer more strictly than the
 * probe does. The functions share no changing state, so test_connectivity can run both requests at
 * once.
 */
#include "probe/probe.hpp"

#include <re2/re2.h>

#include <chrono>
#include <algorithm>
#include <future>

#include "core/logging.hpp"
#include "core/json_input.hpp"
#include "core/redact.hpp"
#include "core/scrub.hpp"
#include "core/text.hpp"
#include "net/url.hpp"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kGatewayTextChars = 300;
constexpr size_t kTransportTextChars = 120;
// Deeper JSON than this is read as plain text: no gateway error nests so far,
// and a hostile body must not cost a deep parse.
constexpr size_t kMaxBodyDepth = 64;

auto logger() { return log::get("verify"); }

// At most `limit` characters, with "…" when something was cut.
std::string cut_chars(const std::string& text, size_t limit) {
  // `i` counts bytes and `count` characters, so a cut never splits a UTF-8 sequence. An invalid
  // byte has length 0 and is stepped over as one character, which keeps the loop moving. With
  // limit 3, "abcd" becomes "abc…": the mark comes on top of the limit.
  size_t i = 0, count = 0;
  while (i < text.size() && count < limit) {
    size_t n = utf8_sequence_length(text, i);
    i += n ? n : 1;
    ++count;
  }
  return i < text.size() ? text.substr(0, i) + "…" : text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A space is written only when a later character needs it, so leading and trailing runs vanish: "
// a \n b " becomes "a b".
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

// The body as JSON, or a discarded value when it is not (or too deep to read).
json parse_body(std::string_view body) {
  // The depth is checked on the raw text, before the parser runs. Neither path throws: callers
  // test for a discarded value or for an object.
  if (nests_deeper_than(body, kMaxBodyDepth)) return json::value_t::discarded;
  return json::parse(body.begin(), body.end(), nullptr, false);
}

// Walks nested objects key by key and gives nullptr as soon as a step is missing or is not an
// object. The result points into `root`, which must outlive it.
const json* at_pointer(const json& root, std::initializer_list<const char*> keys) {
  const json* node = &root;
  for (const char* key : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// Only the blank test trims; the text is returned with its whitespace, which gateway_message
// collapses later.
std::optional<std::string> non_blank_string(const json* node) {
  if (!node || !node->is_string()) return std::nullopt;
  std::string text = node->get<std::string>();
  if (trim(text).empty()) return std::nullopt;
  return text;
}

// A header value must not carry a control character: it could end the header
// and start another one.
bool fits_in_header(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

struct Prepared {
  net::Request request;
  bool buildable = true;
};

// Checks key and scheme first and returns an empty request when either is unusable, so callers
// must look at `buildable` before sending. A line break around a pasted key is trimmed away; one
// inside it makes the request unbuildable.
Prepared prepare(const GatewayProbeRequest& in, const std::string& address, bool post) {
  Prepared out;
  const std::string key = trim(in.api_key);
  out.buildable = fits_in_header(key);
  auto scheme = net::url_scheme(address);
  if (!scheme || (*scheme != "http" && *scheme != "https")) out.buildable = false;
  if (!out.buildable) return out;

  net::Request& r = out.request;
  r.method = post ? "POST" : "GET";
  r.url = address;
  const bool messages = in.protocol == GatewayProtocol::anthropic_messages;
  // For `both`, the Messages protocol gets the two key headers and the other protocols only
  // Authorization. `bearer` and `x_api_key` give exactly one header in every protocol.
  if (in.auth != AuthHeader::x_api_key) r.headers.push_back({"Authorization", "Bearer " + key});
  if (in.auth == AuthHeader::x_api_key || (messages && in.auth == AuthHeader::both)) r.headers.push_back({"x-api-key", key});
  if (messages) r.headers.push_back({"anthropic-version", "2023-06-01"});
  if (post) {
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = probe_body(in.protocol, in.model);
  }
  r.body_limit = post ? kProbeBodyLimit : kModelListBodyLimit;
  return out;
}

uint64_t elapsed_ms(Clock::time_point started) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// The key is scrubbed before the cut, since a key cut in half would no longer match.
// Classification sees the cut text, so a word beyond 120 characters does not count. `http_status`
// stays absent, which marks that no answer came.
GatewayCheck transport_verdict(const net::TransportFailure& failure, const std::string& key, uint64_t latency) {
  std::string text = cut_chars(scrub_secret(redact(to_valid_utf8(failure.text())), key), kTransportTextChars);
  GatewayCheck check;
  check.latency_ms = latency;
  check.error_class = classify_transport(failure.kind, text);
  check.message = std::move(text);
  return check;
}

GatewayCheck unbuildable_verdict(uint64_t latency) {
  GatewayCheck check;
  check.latency_ms = latency;
  check.error_class = ErrorClass::unknown;
  check.message = "request: the address or the API key cannot be sent";
  return check;
}

// No latency and no status: nothing was sent.
GatewayCheck refused_verdict() {
  GatewayCheck check;
  check.error_class = ErrorClass::not_https;
  return check;
}

// Sends one request; hands back the verdict and, for an answer, the scrubbed body.
GatewayCheck exchange(const GatewayProbeRequest& in, const std::string& address, bool post,
                      const net::HttpClient& client, std::string* scrubbed_body) {
  // The clock starts before the request is built and is read right after the send, so cleaning and
  // classifying the body are not counted.
  const auto started = Clock::now();
  Prepared prepared = prepare(in, address, post);
  if (!prepared.buildable) return unbuildable_verdict(elapsed_ms(started));

  net::TransportFailure failure;
  auto response = client.send(prepared.request, &failure);
  const uint64_t latency = elapsed_ms(started);
  if (!response) return transport_verdict(failure, trim(in.api_key), latency);

  // Nothing looks at the body before the key is out of it.
  std::string body = scrub_secret(to_valid_utf8(response->body), in.api_key);
  GatewayCheck check;
  check.http_status = response->status;
  check.latency_ms = latency;
  // Redirects land here too and end as `unknown`. `ok` can still become true in this branch, for
  // example for a 400 that asks for a model, and the message is then kept beside it.
  if (response->status < 200 || response->status > 299) {
    check.message = gateway_message(body, in.api_key);
    StatusVerdict verdict = classify_status(response->status, body, check.message);
    check.ok = verdict.ok;
    check.error_class = verdict.error_class;
  } else {
    check.ok = true;
  }
  if (scrubbed_body) *scrubbed_body = std::move(body);
  return check;
}

// Leaves out the message, so the gateway's own text does not reach the log through this form.
std::string debug_form(const GatewayCheck& check) {
  return "status=" + (check.http_status ? std::to_string(*check.http_status) : std::string("None")) +
         " class=" + (check.error_class ? std::string(error_class_name(*check.error_class)) : std::string("None"));
}

std::string latency_form(const GatewayCheck& check) {
  return check.latency_ms ? std::to_string(*check.latency_ms) : std::string("None");
}

// Accepts a "data" array or, when that is missing or no array, a "models" array; items may be
// objects with an "id" or plain strings. An empty "data" array is an answer and does not fall
// back. Items of another shape are skipped: {"data":[{"id":" a "},{"id":"a"},7,"b"]} gives a, b.
std::vector<std::string> model_ids(std::string_view body, std::string_view secret) {
  std::vector<std::string> ids;
  json root = parse_body(body);
  if (!root.is_object()) return ids;
  const json* list = at_pointer(root, {"data"});
  if (!list || !list->is_array()) list = at_pointer(root, {"models"});
  if (!list || !list->is_array()) return ids;
  for (const json& item : *list) {
    const json* id = item.is_object() ? at_pointer(item, {"id"}) : &item;
    if (!id || !id->is_string()) continue;
    std::string text = trim(id->get<std::string>());
    if (text.empty()) continue;
    // Cleaned before the duplicate check, so two ids that become equal by scrubbing are listed
    // once.
    text = redact(scrub_secret(text, secret));
    if (std::find(ids.begin(), ids.end(), text) != ids.end()) continue;
    ids.push_back(std::move(text));
    if (ids.size() == kMaxModels) break;
  }
  return ids;
}

}  // namespace

std::string_view probe_path(GatewayProtocol protocol) {
  switch (protocol) {
    case GatewayProtocol::responses: return "/responses";
    case GatewayProtocol::chat_completions: return "/chat/completions";
    case GatewayProtocol::anthropic_messages: return "/v1/messages";
  }
  // Reached only by a value outside the enumerators.
  return "/responses";
}

std::string_view model_list_path(GatewayProtocol protocol) {
  return protocol == GatewayProtocol::anthropic_messages ? "/v1/models" : "/models";
}

// "#" is stripped before "/", so a slash in front of it goes as well: "host/v1/#" becomes
// "host/v1" and then "host/v1/responses". An address that already ends in the path is not given it
// twice.
std::string request_address(std::string_view base_url, std::string_view path) {
  std::string address = trim(base_url);
  while (!address.empty() && address.back() == '#') address.pop_back();
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (!address.ends_with(path)) address += path;
  return address;
}

// Plain http would show the key to the network, so it is allowed only where the traffic stays on
// this machine. Text that does not parse is stopped later, by the scheme check in prepare or by
// the send itself.
bool may_send_to(std::string_view address) {
  auto url = parse_url(address);
  if (!url) return true;
  if (url->scheme == "https") return true;
  if (url->scheme != "http" || !url->host) return false;
  return is_loopback_host(*url->host);
}

std::string probe_body(GatewayProtocol protocol, const std::string& model) {
  json body;
  if (protocol == GatewayProtocol::responses) {
    body["input"] = "ping";
    body["max_output_tokens"] = 16;
  } else {
    body["max_tokens"] = 1;
    // The outer json::array keeps this a list holding one object; both remaining protocols take
    // this shape. An empty model is still sent as "", and classify_status knows how to read the
    // complaint about it.
    body["messages"] = json::array({{{"content", "ping"}, {"role", "user"}}});
  }
  body["model"] = model;
  return to_json_text(body);
}

std::optional<std::string> gateway_message(std::string_view scrubbed_body, std::string_view secret) {
  std::optional<std::string> text;
  json root = parse_body(scrubbed_body);
  if (!root.is_discarded()) {
    // The first non-blank string wins, from the most specific place to the least. With
    // {"error":{"code":1},"detail":"busy"}, "error" is an object without a message and no string
    // itself, so "detail" is taken.
    for (auto keys : {std::initializer_list<const char*>{"error", "message"}, {"error"}, {"message"}, {"detail"}}) {
      if ((text = non_blank_string(at_pointer(root, keys)))) break;
    }
  }
  // Decoding the JSON may have spelled out an echo that was escaped twice.
  if (text) text = scrub_secret(*text, secret);
  // Without a usable member the whole body serves as the message, for example a proxy's HTML page.
  // Redaction comes before the cut, so a secret at the limit is still recognised whole.
  std::string cleaned = collapse_whitespace(redact(text ? *text : std::string(scrubbed_body)));
  if (cleaned.empty()) return std::nullopt;
  return cut_chars(cleaned, kGatewayTextChars);
}

StatusVerdict classify_status(uint16_t status, std::string_view scrubbed_body,
                              const std::optional<std::string>& message) {
  auto failed = [](ErrorClass c) { return StatusVerdict{false, c}; };
  if (status >= 200 && status <= 299) return {true, std::nullopt};
  // A rejected model is not a working setup: the address and the key are fine, the model is not.
  const bool model_named = names_rejected_model(scrubbed_body) || (message && names_rejected_model(*message));
  // A request without a model answered "a model is required" did reach the right endpoint.
  const bool model_asked_for = ascii_lower(scrubbed_body).find("model") != std::string::npos;
  switch (status) {
    case 400:
    case 422:
      // Tested before `model_asked_for`, because a rejection contains the word "model" too and
      // would otherwise count as success. A 400 with "unknown model: x" is model_rejected, "model
      // is required" is ok, and "bad input" is protocol_mismatch.
      if (model_named) return failed(ErrorClass::model_rejected);
      return model_asked_for ? StatusVerdict{true, std::nullopt} : failed(ErrorClass::protocol_mismatch);
    case 401: return failed(ErrorClass::auth);
    case 403: return failed(ErrorClass::forbidden);
    case 404: return failed(model_named ? ErrorClass::model_rejected : ErrorClass::not_found);
    case 405:
    case 410: return failed(ErrorClass::not_found);
    // 407 comes from a proxy on the way, not from the gateway, so it says nothing about the key.
    case 407: return failed(ErrorClass::network);
    case 408: return failed(ErrorClass::timeout);
    case 429: return failed(ErrorClass::rate_limited);
    default: break;
  }
  if (status >= 500 && status <= 599) return failed(ErrorClass::server_error);
  return failed(ErrorClass::unknown);
}

bool names_rejected_model(std::string_view text) {
  // The patterns are lower case because the text is lowered before matching. Being static, they
  // are compiled once; RE2 objects may be matched from several threads, as the concurrent probe
  // and list can do.
  static const RE2 named(R"((model_not_found|invalid[_ ]model|unknown[_ ]model|unsupported[_ ]model|no such model))");
  // "model" must be followed by a space, quote, colon or equals sign, so the "-" in "/model-gw/v1
  // not found" rules that text out. The complaint must follow within 100 characters on the same
  // line.
  static const RE2 sentence(
      R"(\bmodel[\s'"`:=][^\n]{0,100}?(does not exist|not found|not exist|is not supported|not available|is not allowed))");
  // The Messages API's own 404 for an unknown model: {"type":"not_found_error","message":"model: x"}.
  static const RE2 messages_form(R"((^|")model: [^"\s]+("|$))");
  std::string lower = ascii_lower(text);
  return RE2::PartialMatch(lower, named) || RE2::PartialMatch(lower, sentence) ||
         RE2::PartialMatch(lower, messages_form);
}

// The words are looked at before the kind, so a timeout whose text mentions the handshake reads as
// `tls`. `message` must not contain the address, or a host name with "ssl" in it would decide.
ErrorClass classify_transport(net::TransportKind kind, std::string_view message) {
  std::string text = ascii_lower(message);
  for (const char* word : {"certificate", "tls", "ssl", "handshake"})
    if (text.find(word) != std::string::npos) return ErrorClass::tls;
  return kind == net::TransportKind::timeout ? ErrorClass::timeout : ErrorClass::network;
}

GatewayCheck probe_gateway(const GatewayProbeRequest& request, const net::HttpClient& client) {
  const std::string address = request_address(request.base_url, probe_path(request.protocol));
  if (!may_send_to(address)) {
    logger()->info("gateway probe refused: base URL is not https");
    return refused_verdict();
  }
  // The null pointer drops the body: a probe needs only the verdict.
  GatewayCheck check = exchange(request, address, true, client, nullptr);
  logger()->debug("gateway probe: {} latency={}ms", debug_form(check), latency_form(check));
  return check;
}

ModelList list_gateway_models(const GatewayProbeRequest& request, const net::HttpClient& client) {
  const std::string address = request_address(request.base_url, model_list_path(request.protocol));
  ModelList list;
  if (!may_send_to(address)) {
    logger()->info("model list refused: base URL is not https");
    list.gateway = refused_verdict();
    return list;
  }
  std::string body;
  list.gateway = exchange(request, address, false, client, &body);
  if (list.gateway.http_status && (*list.gateway.http_status < 200 || *list.gateway.http_status > 299)) {
    // A status that counts as success for a probe (a model named in a 400) is no list.
    list.gateway.ok = false;
    // classify_status gives no class with a success, so a verdict turned into a failure here needs
    // one.
    if (!list.gateway.error_class) list.gateway.error_class = ErrorClass::unknown;
  } else if (list.gateway.ok) {
    // A 2xx answer that holds no readable list stays ok with no models. After a transport failure
    // neither branch runs, and the verdict from exchange stands.
    list.models = model_ids(body, request.api_key);
  }
  logger()->debug("model list: {} models={} latency={}ms", debug_form(list.gateway), list.models.size(),
                  latency_form(list.gateway));
  return list;
}

ConnectivityReport test_connectivity(const GatewayProbeRequest& request, const AppConfig& config,
                                     const net::HttpClient& client) {
  ConnectivityReport report;
  report.url = effective_url(request.base_url, request.protocol, config);
  report.key = validate_api_key(request.api_key);
  // An early return leaves `models` and `gateway` absent, which is how the report shows that
  // nothing was sent.
  if (report.url.rule == UrlRule::invalid || !report.key.valid) return report;

  // The explicit policy starts a thread now; a deferred task would run only at get(), after the
  // probe. The lambda borrows the arguments, which is sound because the future waits for its
  // thread even if the probe throws. `client` must accept two sends at the same time.
  auto models = std::async(std::launch::async, [&] { return list_gateway_models(request, client); });
  report.gateway = probe_gateway(request, client);
  report.models = models.get();
  return report;
}

}  // namespace qv
