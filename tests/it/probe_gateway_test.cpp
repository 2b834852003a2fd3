// The gateway check against the local test gateway: the three protocols, every
// error class, model lists, hostile answers, and the key in no verdict.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "probe/probe.hpp"
#include "support/capture.hpp"
#include "support/gateway_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace std::chrono_literals;
using qv::test::gateway_key;
using qv::test::kGoodGatewayKey;
using qv::test::TestGateway;

namespace {

// One-letter names for the three protocols keep each row of the case tables below on one line.
constexpr auto R = GatewayProtocol::responses;
constexpr auto C = GatewayProtocol::chat_completions;
constexpr auto A = GatewayProtocol::anthropic_messages;

// Each test builds its own sandbox and gateway, so request counts and recorded requests start
// fresh and one test cannot disturb another's numbers.
struct Probe {
  test::Sandbox box;
  TestGateway gateway;
  // The initialiser writes into box, so box has to be declared above it: members are initialised
  // in declaration order.
  std::string ca_file = box.write("test-ca.pem", test::test_ca().ca_pem).string();

  // The extra variables are applied last, so a test can override the sandbox's values and even the
  // CA file.
  Env env(std::map<std::string, std::string> extra = {}) const {
    Env e = box.env();
    e.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca_file;
    for (auto& [k, v] : extra) e.vars[k] = v;
    return e;
  }
  // The client gets the test CA through env(), which lets it accept the gateway's HTTPS
  // certificate. Tests pass their own options for short timeouts, or extra variables for a proxy.
  std::shared_ptr<net::HttpClient> client(net::ClientOptions options = net::gateway_client_options(),
                                          std::map<std::string, std::string> extra = {}) const {
    auto made = net::HttpClient::create(options, env(std::move(extra)));
    EXPECT_TRUE(made.ok());
    return *made;
  }
};

// The defaults describe a request the gateway accepts, so a case spells out just the part it wants
// to be wrong.
GatewayProbeRequest request(std::string base, GatewayProtocol protocol, std::string key = kGoodGatewayKey,
                            std::string model = "gpt-5") {
  return {std::move(base), std::move(key), std::move(model), protocol};
}

// Neither the key nor a recognisable piece of it may appear.
void expect_no_key(const std::string& text, const std::string& key) {
  EXPECT_EQ(text.find(key), std::string::npos) << text;
  // Skips a three-character prefix such as "sk-" and takes the next eight:
  // "sk-wrongwrongwrong1234" gives "wrongwro". A key needs at least 11 characters for a full
  // piece, and substr throws if it has fewer than 3.
  EXPECT_EQ(text.find(key.substr(3, 8)), std::string::npos) << text;
}

// Loaded on the first call and kept in a function-local static, so later calls return the same
// object.
const AppConfig& config() {
  static const AppConfig c = load_app_config("", "")->config;
  return c;
}

}  // namespace

// Sends every row through probe_gateway with one shared client and compares the verdict field by
// field, then searches the serialised verdict for the key.
TEST(GatewayProbe, ClassifiesWhatTheGatewayAnswers) {
  Probe p;
  auto client = p.client();
  const std::string v1 = p.gateway.https_base() + "/v1";
  const std::string host = p.gateway.https_base();
  struct Case {
    std::string name;
    GatewayProbeRequest in;
    bool ok;
    // Empty when no HTTP answer arrived, as with a certificate failure or a refused connection.
    std::optional<uint16_t> status;
    std::optional<ErrorClass> error_class;
    std::string message_part;  // "" when the message must be null
  };
  const std::vector<Case> cases = {
      {"responses", request(v1, R), true, 200, {}, ""},
      {"chat", request(v1, C), true, 200, {}, ""},
      {"anthropic at the host", request(host, A, kGoodGatewayKey, "claude-sonnet-4-5"), true, 200, {}, ""},
      {"chat endpoint typed in full", request(v1 + "/chat/completions/", C), true, 200, {}, ""},
      {"plain http to loopback", request(p.gateway.http_base() + "/v1", R), true, 200, {}, ""},
      {"bare host for responses", request(host, R), false, 404, ErrorClass::not_found, "Invalid URL (POST /responses)"},
      {"anthropic under /v1", request(v1, A), false, 404, ErrorClass::not_found, "Invalid URL"},
      {"fragment", request(v1 + "#x", R), false, 404, ErrorClass::not_found, "Invalid URL"},
      {"unknown model, responses", request(v1, R, kGoodGatewayKey, "nope"), false, 400, ErrorClass::model_rejected, "The requested model 'nope' does not exist."},
      {"unknown model, chat", request(v1, C, kGoodGatewayKey, "nope"), false, 404, ErrorClass::model_rejected, "does not exist or you do not have access"},
      {"unknown model, anthropic", request(host, A, kGoodGatewayKey, "nope"), false, 404, ErrorClass::model_rejected, "model: nope"},
      {"empty model", request(v1, R, kGoodGatewayKey, ""), true, 400, {}, "you must provide a model parameter"},
      // The name fills the answer past what is read, so nothing left says it was the model.
      {"huge model name", request(v1, C, kGoodGatewayKey, std::string(1 << 20, 'm')), false, 404, ErrorClass::not_found, "…"},
      {"chat-only gateway", request(v1, R, gateway_key("chatonly")), false, 400, ErrorClass::protocol_mismatch, "Missing required parameter: 'messages'."},
      {"422 gateway", request(v1, R, gateway_key("fastapi")), false, 422, ErrorClass::protocol_mismatch, "Field required"},
      {"wrong key", request(v1, R, "sk-wrongwrongwrong1234"), false, 401, ErrorClass::auth, "Incorrect API key provided: [REDACTED]."},
      {"wrong key, anthropic", request(host, A, "sk-wrongwrongwrong1234"), false, 401, ErrorClass::auth, "invalid x-api-key"},
      {"echoed key", request(v1, R, gateway_key("echo")), false, 401, ErrorClass::auth, "Invalid API key: [REDACTED]"},
      {"forbidden", request(v1, R, gateway_key("forbidden")), false, 403, ErrorClass::forbidden, "not allowed"},
      {"rate limited", request(v1, C, gateway_key("ratelimit")), false, 429, ErrorClass::rate_limited, "Rate limit"},
      {"server error", request(host, A, gateway_key("server")), false, 500, ErrorClass::server_error, "Internal server error"},
      {"redirect", request(v1, R, gateway_key("redirect")), true, 200, {}, ""},
      {"html page", request(v1, R, gateway_key("html")), true, 200, {}, ""},
      {"50 MiB answer", request(v1, R, gateway_key("huge")), true, 200, {}, ""},
      {"invalid UTF-8", request(v1, R, gateway_key("badutf8")), false, 400, ErrorClass::protocol_mismatch, "bad request \xEF\xBF\xBD"},
      {"JSON bomb", request(v1, R, gateway_key("bomb")), false, 400, ErrorClass::protocol_mismatch, "[[["},
      {"credentials in the address", request("https://user:pw@" + host.substr(8) + "/v1", R), true, 200, {}, ""},
      {"wrong certificate name", request(p.gateway.wrong_name_base() + "/v1", R), false, {}, ErrorClass::tls, "certificate: "},
      {"nothing listening", request("https://127.0.0.1:1/v1", R), false, {}, ErrorClass::network, "connect: "},
      {"IPv6 loopback, nothing listening", request("http://[::1]:1/v1", R), false, {}, ErrorClass::network, ""},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure inside the loop, which would otherwise not say which case
    // broke.
    SCOPED_TRACE(c.name);
    GatewayCheck check = probe_gateway(c.in, *client);
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.http_status, c.status);
    EXPECT_EQ(check.error_class, c.error_class);
    // Latency is expected even where nothing answered, since all these requests were attempted;
    // compare the not_https refusals further down, which have none.
    EXPECT_TRUE(check.latency_ms.has_value());
    // An empty message_part on a failing row, such as the IPv6 one, means the message is not
    // checked at all.
    if (c.message_part.empty() && c.ok) { EXPECT_EQ(check.message, std::nullopt); }
    if (!c.message_part.empty()) {
      ASSERT_TRUE(check.message.has_value());
      EXPECT_NE(check.message->find(c.message_part), std::string::npos) << *check.message;
      // The length is counted in characters, not bytes, so a closing "…" adds one although it
      // takes three bytes in UTF-8.
      EXPECT_LE(utf8_length(*check.message), 301u);
    }
    // Searching the whole JSON text catches a key in any field, not just in the message.
    std::string text = to_json_text(to_json(check));
    // The size check keeps expect_no_key's eight-character piece whole: more than 10 characters
    // means at least 3 + 8 = 11.
    if (c.in.api_key.size() > 10) expect_no_key(text, c.in.api_key);
    // "pw@" comes from the row with credentials in the address; they must not be repeated in the
    // verdict.
    EXPECT_EQ(text.find("pw@"), std::string::npos);
  }
}

// Sends one request per protocol and reads back what the gateway recorded, in sending order.
TEST(GatewayProbe, SendsTheMinimalRequestWithTheKeyInHeadersOnly) {
  Probe p;
  auto client = p.client();
  // The trailing slash is deliberate: the path below must come out as /v1/responses, without a
  // doubled slash.
  probe_gateway(request(p.gateway.https_base() + "/v1/", R), *client);
  probe_gateway(request(p.gateway.https_base() + "/v1", C), *client);
  probe_gateway(request(p.gateway.https_base(), A, kGoodGatewayKey, "claude-sonnet-4-5"), *client);
  auto seen = p.gateway.seen();
  // An assertion rather than an expectation, because the lines below index three entries.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/v1/responses");
  // The comparison is on exact text, so an added field or a changed key order fails here. Keys are
  // in alphabetical order.
  EXPECT_EQ(seen[0].body, R"({"input":"ping","max_output_tokens":16,"model":"gpt-5"})");
  EXPECT_EQ(seen[1].path, "/v1/chat/completions");
  EXPECT_EQ(seen[1].body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"gpt-5"})");
  // The base was the bare host, so /v1 was added for this protocol; the other two bases carried it
  // themselves.
  EXPECT_EQ(seen[2].path, "/v1/messages");
  // This protocol sends the key twice, here and as the bearer token checked in the loop below.
  EXPECT_EQ(seen[2].headers["x-api-key"], kGoodGatewayKey);
  EXPECT_EQ(seen[2].headers["anthropic-version"], "2023-06-01");
  for (auto& s : seen) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.headers["authorization"], std::string("Bearer ") + kGoodGatewayKey);
    EXPECT_EQ(s.headers["content-type"], "application/json");
  }
  EXPECT_EQ(seen[0].headers.count("x-api-key"), 0u);
}

// Each input goes through both the probe and the model list; both must refuse with the same error
// class and the gateway must see no request.
TEST(GatewayProbe, RefusesBeforeSending) {
  Probe p;
  auto client = p.client();
  // Created before the calls so that their log lines are captured for the checks at the end.
  test::LogCapture logs;
  const std::string port = p.gateway.http_base().substr(p.gateway.http_base().rfind(':'));
  struct Case {
    GatewayProbeRequest in;
    ErrorClass error_class;
  };
  // Plain http is accepted for loopback in the table above but refused here for a named host. The
  // NUL key is built with an explicit length of 15; from a plain literal the string would stop
  // after "sk-nul".
  const std::vector<Case> cases = {
      {request("http://gateway.quillmarsh.test" + port + "/v1", R), ErrorClass::not_https},
      {request("file:///etc/passwd", C), ErrorClass::not_https},
      {request("ftp://127.0.0.1" + port + "/v1", R), ErrorClass::not_https},
      {request(p.gateway.https_base() + "/v1", R, "sk-line\r\nX-Injected: 1"), ErrorClass::unknown},
      {request(p.gateway.https_base() + "/v1", R, std::string("sk-nul\0key-0123", 15)), ErrorClass::unknown},
      {request("not a url at all", R), ErrorClass::unknown},
  };
  for (const auto& c : cases) {
    GatewayCheck check = probe_gateway(c.in, *client);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.error_class, c.error_class);
    EXPECT_EQ(check.http_status, std::nullopt);
    // A refused scheme has no latency because nothing was attempted. The other refusals leave the
    // latency unchecked.
    if (c.error_class == ErrorClass::not_https) { EXPECT_EQ(check.latency_ms, std::nullopt); }
    ModelList list = list_gateway_models(c.in, *client);
    EXPECT_EQ(list.gateway.error_class, c.error_class);
    EXPECT_TRUE(list.models.empty());
  }
  // Six cases with two calls each, and none reached the gateway.
  EXPECT_EQ(p.gateway.request_count(), 0u);
  EXPECT_TRUE(logs.has("gateway probe refused: base URL is not https"));
  EXPECT_TRUE(logs.has("model list refused: base URL is not https"));
}

// Covers a gateway that does not answer in time, a proxy taken from the environment, and a
// redirect to another origin.
TEST(GatewayProbe, TimeoutsProxiesAndRedirectsElsewhere) {
  Probe p;
  // Both limits are cut to 700 ms so the hanging cases end quickly; the other options keep the
  // gateway defaults.
  net::ClientOptions quick = net::gateway_client_options();
  quick.read_timeout = 700ms;
  quick.total_timeout = 700ms;
  auto client = p.client(quick);

  GatewayCheck hung = probe_gateway(request(p.gateway.https_base() + "/v1", R, gateway_key("hang")), *client);
  EXPECT_EQ(hung.error_class, ErrorClass::timeout);
  EXPECT_EQ(hung.http_status, std::nullopt);
  ASSERT_TRUE(hung.message);
  // rfind with position 0 matches at the start of the string and nowhere else, so this is a
  // "starts with" check.
  EXPECT_EQ(hung.message->rfind("timeout", 0), 0u) << *hung.message;
  EXPECT_EQ(probe_gateway(request(p.gateway.silent_base() + "/v1", C), *client).error_class, ErrorClass::timeout);
  // Comes after both timeout checks, so that a released request cannot answer while a timeout is
  // still expected.
  p.gateway.release_hung();

  // The proxy variable is set in this client's environment alone; the other clients here connect
  // without it.
  auto proxied = p.client(net::gateway_client_options(), {{"HTTPS_PROXY", p.gateway.proxy_url()}});
  EXPECT_TRUE(probe_gateway(request(p.gateway.https_base() + "/v1", R), *proxied).ok);
  // A successful probe could also have gone straight to the gateway; the tunnel count shows that
  // it went through the proxy.
  EXPECT_EQ(p.gateway.proxy().tunnels(), 1);

  // A redirect to another origin carries neither key header along.
  auto client_full = p.client();
  const std::string key = gateway_key("elsewhere");
  GatewayCheck moved = probe_gateway(request(p.gateway.https_base(), A, key, "claude-sonnet-4-5"), *client_full);
  // The auth error follows from the dropped headers: the second origin gets a request without a
  // key.
  EXPECT_EQ(moved.error_class, ErrorClass::auth);
  auto seen = p.gateway.seen();
  ASSERT_GE(seen.size(), 2u);
  // The last recorded request is the one made after the redirect, since no other call follows it.
  const auto& followed = seen.back();
  EXPECT_EQ(followed.headers.count("authorization"), 0u);
  EXPECT_EQ(followed.headers.count("x-api-key"), 0u);
}

// Covers normal lists, a long one, answers with status 200 that hold no usable list, and refusals.
TEST(GatewayModels, ReadsTheListsTheGatewaysGive) {
  Probe p;
  auto client = p.client();
  const std::string v1 = p.gateway.https_base() + "/v1";
  // Vectors compare element by element, so the gateway's order has to be kept as well as the
  // names.
  const std::vector<std::string> offered = {"gpt-5", "gpt-5-codex", "gpt-4.1-mini", "claude-sonnet-4-5",
                                            "claude-haiku-4-5"};
  EXPECT_EQ(list_gateway_models(request(v1, R), *client).models, offered);
  EXPECT_EQ(list_gateway_models(request(p.gateway.https_base(), A), *client).models, offered);
  // The anthropic base had no /v1, yet the same path as for the other protocols is requested.
  EXPECT_EQ(p.gateway.seen().back().path, "/v1/models");

  ModelList many = list_gateway_models(request(v1, C, gateway_key("manymodels")), *client);
  // Asserted so that index 199 below exists. The first and last names show that the list starts at
  // the beginning and stays in order.
  ASSERT_EQ(many.models.size(), 200u);
  EXPECT_EQ(many.models[0], "model-0");
  EXPECT_EQ(many.models[199], "model-199");

  // An unreadable list is not a gateway failure: the status is 200 and ok stays true, with no
  // models.
  for (const char* behaviour : {"html", "huge", "bomb", "badutf8"}) {
    SCOPED_TRACE(behaviour);
    ModelList list = list_gateway_models(request(v1, R, gateway_key(behaviour)), *client);
    EXPECT_TRUE(list.gateway.ok);
    EXPECT_EQ(list.gateway.http_status, 200);
    EXPECT_TRUE(list.models.empty());
  }
  ModelList refused = list_gateway_models(request(v1, R, "sk-wrongwrongwrong1234"), *client);
  EXPECT_EQ(refused.gateway.error_class, ErrorClass::auth);
  // Compared in full: only the key is replaced, and the gateway's advice after it survives.
  EXPECT_EQ(refused.gateway.message, "Incorrect API key provided: [REDACTED]. You can find your API key in your account settings.");
  // The service's own 404 names the path, "/models": a wrong address, not a rejected model.
  ModelList wrong_path = list_gateway_models(request(p.gateway.https_base(), R), *client);
  EXPECT_EQ(wrong_path.gateway.http_status, 404);
  EXPECT_EQ(wrong_path.gateway.error_class, ErrorClass::not_found);
  EXPECT_EQ(wrong_path.gateway.message, "Invalid URL (GET /models)");
}

// A valid input leads to one probe and one model list request; an unusable key or address leads to
// neither.
TEST(GatewayConnectivity, ProbesOnlyWhatTheRulesAllow) {
  Probe p;
  auto client = p.client();
  ConnectivityReport good = test_connectivity(request(p.gateway.https_base() + "/v1", R), config(), *client);
  // Both halves are optional, so they are asserted before being dereferenced.
  ASSERT_TRUE(good.gateway && good.models);
  EXPECT_TRUE(good.gateway->ok);
  EXPECT_EQ(good.models->models.size(), 5u);
  EXPECT_TRUE(good.key.valid);
  json text = to_json(good);
  EXPECT_EQ(text["url"]["effectiveUrl"], p.gateway.https_base() + "/v1");
  // One request for the probe and one for the models. The same total is expected again at the end.
  EXPECT_EQ(p.gateway.request_count(), 2u);

  // In turn: a space inside the key, a blank key, a line break, non-ASCII characters, and an empty
  // address with a good key.
  for (const auto& in : {request(p.gateway.https_base() + "/v1", R, "sk-has a space-0123456789"),
                         request(p.gateway.https_base() + "/v1", R, "  "),
                         request(p.gateway.https_base() + "/v1", R, "sk-line\nbreak-0123456789"),
                         request(p.gateway.https_base() + "/v1", R, "sk-\xE5\xAF\x86\xE9\x92\xA5-0123456789"),
                         request("", R)}) {
    ConnectivityReport none = test_connectivity(in, config(), *client);
    EXPECT_FALSE(none.gateway.has_value());
    EXPECT_FALSE(none.models.has_value());
    json j = to_json(none);
    EXPECT_TRUE(j["gateway"].is_null() && j["models"].is_null());
  }
  // Still the two requests from the good input, so the five bad ones sent nothing.
  EXPECT_EQ(p.gateway.request_count(), 2u);
}

// A gateway that echoes the key escaped ("\/", "\u0071…") in its error and in
// its model list: no result, in any form, holds the key or its escapes.
TEST(GatewayConnectivity, EscapedEchoesOfTheKeyReachNoResult) {
  Probe p;
  auto client = p.client();
  const std::string key = "qmCANARY/1234+5678=abcdEFGH";
  ConnectivityReport report = test_connectivity(request(p.gateway.https_base() + "/v1", R, key), config(), *client);
  ASSERT_TRUE(report.gateway && report.models);
  EXPECT_EQ(report.gateway->http_status, 401);
  ASSERT_TRUE(report.gateway->message);
  // The gateway repeats the key twice in its error, and both copies have to be replaced.
  EXPECT_NE(report.gateway->message->find("Invalid API key: [REDACTED] ([REDACTED])"), std::string::npos)
      << *report.gateway->message;
  // The model name holding the key is replaced in place, so the list keeps its length and order.
  EXPECT_EQ(report.models->models, (std::vector<std::string>{"gpt-4o", "[REDACTED]"}));
  // The pieces searched for include "u0071", which would reveal an escape that was carried over
  // undecoded.
  const std::string text = to_json_text(to_json(report));
  for (const char* piece : {"CANARY", "1234+5678", "u0071", "abcdEFGH"})
    EXPECT_EQ(text.find(piece), std::string::npos) << piece << " in " << text;
}

// A key that cannot go into a header (control characters) is never sent, and
// the verdict says so without quoting it.
TEST(GatewayProbe, KeyThatCannotBeSentIsNotSent) {
  Probe p;
  auto client = p.client();
  // The first literal is split after \x07 because a hex escape takes every hex digit that follows
  // and would swallow the digits of the key.
  for (const std::string key : {"sk-bell\x07" "0123456789abcdef", "sk-line\r\nX-Evil: 1-0123456789"}) {
    GatewayCheck check = probe_gateway(request(p.gateway.https_base() + "/v1", R, key), *client);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.error_class, ErrorClass::unknown);
    // Matched as a whole, which leaves no room for a quoted part of the key.
    EXPECT_EQ(check.message, "request: the address or the API key cannot be sent");
  }
  EXPECT_EQ(p.gateway.request_count(), 0u);
}
