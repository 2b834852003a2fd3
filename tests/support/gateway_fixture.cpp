/*
 * Runs local servers that imitate model APIs, where the key a client presents picks the reply it
 * gets. Each request to the gateway is recorded, checked for path and method, then matched against
 * the behaviour word inside its key; words that stand for an accepted key go on to the model list
 * or to a check of the request body. Handler threads and the test share one mutex, which guards
 * the recorded requests and the flag that frees hung handlers. A separate listener accepts
 * connections and sends nothing.
 */
#include "support/gateway_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <stdexcept>

namespace qv::test {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kKeyPrefix = "sk-qvtest-";
constexpr const char* kKeySuffix = "-0123456789abcdef";
constexpr const char* kRedirected = "/redirected";
// 52,428,800 bytes: the stream offset from which send_huge stops adding filler.
constexpr size_t kHugeBytes = 50u << 20;
constexpr size_t kBombDepth = 100'000;

// Serves both as the default model list and as the set of models a POST may name.
const std::vector<std::string> kModels = {"gpt-5", "gpt-5-codex", "gpt-4.1-mini", "claude-sonnet-4-5",
                                          "claude-haiku-4-5"};

bool offered(const std::string& model) {
  for (const auto& m : kModels)
    if (m == model) return true;
  return false;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The key as a gateway reads it: x-api-key, else the bearer token.
std::string presented_key(const httplib::Request& request) {
  // The header wins by being present, even if it is empty or a bearer token was sent too.
  if (request.has_header("x-api-key")) return request.get_header_value("x-api-key");
  std::string auth = request.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  // The scheme is matched with its exact case, so "bearer x" counts as no key.
  return auth.rfind(bearer, 0) == 0 ? auth.substr(bearer.size()) : std::string();
}

// "good", "bad", or the behaviour word of a test key.
std::string behaviour_of(const std::string& key, const std::string& good_key) {
  // Tested first, so a good key that also has the test pattern is not read as a behaviour word.
  if (key == good_key) return "good";
  // A key with no "sk-" that pattern redaction cannot know: only scrubbing finds it.
  if (key.rfind("qmCANARY", 0) == 0) return "echoescaped";
  const std::string prefix = kKeyPrefix, suffix = kKeySuffix;
  // The strict size test demands at least one character between prefix and suffix and keeps the
  // subtractions from wrapping. The fixed parts take 10 + 17 = 27 characters, so the 31-character
  // key for "slow" yields substr(10, 4). A word nobody handles is returned as it is, and answer()
  // then rejects it.
  if (key.size() > prefix.size() + suffix.size() && key.rfind(prefix, 0) == 0 &&
      key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
    return key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
  return "bad";
}

// How the public services show a rejected key: a few characters at each end.
std::string masked(const std::string& key) {
  // The output is as long as the key: 12 characters give 6 shown, 2 stars and 4 shown. Up to 10,
  // the two ends would meet or overlap and reveal the whole key.
  if (key.size() <= 10) return "****";
  return key.substr(0, 6) + std::string(key.size() - 10, '*') + key.substr(key.size() - 4);
}

void send_json(httplib::Response& response, int status, const json& body) {
  response.status = status;
  // dump() throws on text that is not valid UTF-8, so deliberately broken bodies bypass this
  // helper.
  response.set_content(body.dump(), "application/json");
}

// param and code are json values so that callers can pass nullptr, which is sent as an explicit
// null instead of leaving the field out.
json openai_error(const std::string& message, const std::string& type, const json& param, const json& code) {
  return {{"error", {{"message", message}, {"type", type}, {"param", param}, {"code", code}}}};
}

json anthropic_error(const std::string& type, const std::string& message) {
  return {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
}

enum class Endpoint { responses, chat, messages, models, none };

// Paths must match exactly, so a trailing slash gives none. httplib has already split off the
// query string.
Endpoint endpoint_of(const std::string& path) {
  if (path == "/v1/responses") return Endpoint::responses;
  if (path == "/v1/chat/completions") return Endpoint::chat;
  if (path == "/v1/messages") return Endpoint::messages;
  if (path == "/v1/models") return Endpoint::models;
  return Endpoint::none;
}

json model_list(bool anthropic, bool many) {
  std::vector<std::string> ids = kModels;
  if (many) {
    ids.clear();
    for (int i = 0; i < 240; ++i) ids.push_back("model-" + std::to_string(i));
    // Repeats model-0 to model-9 at positions 5, 25, up to 185, each after its original, which
    // makes 250 entries with 240 distinct ids. A client that doesn't drop duplicates shows ten too
    // many. These ids are not in kModels, so a POST naming one gets the unknown-model reply.
    for (int i = 0; i < 10; ++i) ids.insert(ids.begin() + 20 * i + 5, "model-" + std::to_string(i));
  }
  json data = json::array();
  for (const auto& id : ids) {
    if (anthropic)
      data.push_back({{"type", "model"}, {"id", id}, {"display_name", id}, {"created_at", "2025-09-29T00:00:00Z"}});
    else
      data.push_back({{"id", id}, {"object", "model"}, {"created", 1735689600}, {"owned_by", "quillmarsh-test"}});
  }
  if (anthropic)
    return {{"data", data}, {"has_more", false}, {"first_id", ids.front()}, {"last_id", ids.back()}};
  return {{"object", "list"}, {"data", data}};
}

json success_body(Endpoint endpoint, const std::string& model) {
  // Each shape describes a reply cut off by its token limit, so a caller that counts only finished
  // replies as success fails against this gateway.
  switch (endpoint) {
    case Endpoint::responses:
      return {{"id", "resp_0123"}, {"object", "response"}, {"created_at", 1735689600}, {"status", "incomplete"},
              {"incomplete_details", {{"reason", "max_output_tokens"}}}, {"model", model},
              {"output", json::array({{{"type", "message"}, {"id", "msg_0123"}, {"status", "incomplete"},
                                        {"role", "assistant"},
                                        {"content", json::array({{{"type", "output_text"}, {"text", "pong"},
                                                                  {"annotations", json::array()}}})}}})},
              {"usage", {{"input_tokens", 7}, {"output_tokens", 16}, {"total_tokens", 23}}}};
    case Endpoint::chat:
      return {{"id", "chatcmpl-0123"}, {"object", "chat.completion"}, {"created", 1735689600}, {"model", model},
              {"choices", json::array({{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", "p"}, {"refusal", nullptr}}},
                                        {"finish_reason", "length"}}})},
              {"usage", {{"prompt_tokens", 8}, {"completion_tokens", 1}, {"total_tokens", 9}}}};
    // Reached for messages only, because answer() deals with models and none before the body is
    // looked at.
    default:
      return {{"id", "msg_0123"}, {"type", "message"}, {"role", "assistant"}, {"model", model},
              {"content", json::array({{{"type", "text"}, {"text", "p"}}})}, {"stop_reason", "max_tokens"},
              {"stop_sequence", nullptr}, {"usage", {{"input_tokens", 8}, {"output_tokens", 1}}}};
  }
}

// A request of the right shape for its endpoint gets the success body; a
// wrong shape or an unknown model gets what the public service says.
void answer_shaped(Endpoint endpoint, const httplib::Request& request, httplib::Response& response,
                   const std::string& behaviour) {
  // A gateway that knows only chat completions reads every request as one.
  if (behaviour == "chatonly" || behaviour == "fastapi") endpoint = Endpoint::chat;
  // Computed after the override above, so a Messages request to a "chatonly" gateway is checked
  // and answered in the chat format.
  const bool anthropic = endpoint == Endpoint::messages;
  const int shape_status = behaviour == "fastapi" ? 422 : 400;
  auto missing = [&](const std::string& field) {
    if (behaviour == "fastapi")
      return send_json(response, 422,
                       {{"detail", json::array({{{"type", "missing"}, {"loc", {"body", field}}, {"msg", "Field required"}}})}});
    if (anthropic)
      return send_json(response, shape_status, anthropic_error("invalid_request_error", field + ": Field required"));
    send_json(response, shape_status,
              openai_error("Missing required parameter: '" + field + "'.", "invalid_request_error", field,
                           "missing_required_parameter"));
  };

  // With exceptions off, bad JSON comes back as a discarded value. That is not an object either,
  // so the next test catches it together with arrays, plain values and an empty body.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    if (anthropic) return send_json(response, 400, anthropic_error("invalid_request_error", "invalid request body"));
    return send_json(response, 400,
                     openai_error("We could not parse the JSON body of your request.", "invalid_request_error",
                                  nullptr, nullptr));
  }
  if (anthropic && !request.has_header("anthropic-version"))
    return send_json(response, 400, anthropic_error("invalid_request_error", "anthropic-version: header is required"));
  // The order decides which field is reported: an empty object sent to messages complains about
  // "messages", not "max_tokens". Only presence counts, so a null value passes.
  const std::vector<std::string> required =
      endpoint == Endpoint::responses ? std::vector<std::string>{"input"}
      : anthropic                     ? std::vector<std::string>{"messages", "max_tokens"}
                                      : std::vector<std::string>{"messages"};
  for (const auto& field : required)
    if (!body.contains(field)) return missing(field);

  // The type is tested first because value() with a string default throws on a number or null. A
  // model of 5 therefore ends up empty and is reported like a missing one.
  std::string model = body.value("model", json("")).is_string() ? body.value("model", std::string()) : "";
  if (model.empty()) {
    if (anthropic) return send_json(response, 400, anthropic_error("invalid_request_error", "model: Field required"));
    return send_json(response, 400,
                     openai_error("you must provide a model parameter", "invalid_request_error", nullptr, nullptr));
  }
  // The status depends on the endpoint: 404 for messages and chat, 400 for responses. A client
  // can't recognise an unknown model by status alone.
  if (!offered(model)) {
    if (anthropic) return send_json(response, 404, anthropic_error("not_found_error", "model: " + model));
    if (endpoint == Endpoint::responses)
      return send_json(response, 400,
                       openai_error("The requested model '" + model + "' does not exist.", "invalid_request_error",
                                    "model", "model_not_found"));
    return send_json(response, 404,
                     openai_error("The model `" + model + "` does not exist or you do not have access to it.",
                                  "invalid_request_error", nullptr, "model_not_found"));
  }
  send_json(response, 200, success_body(endpoint, model));
}

void send_huge(httplib::Response& response) {
  response.status = 200;
  // httplib calls the provider again and again with the number of body bytes written so far, so
  // the offset alone tells which part comes next and no other state is needed.
  response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
    static const std::string piece = R"({"id":"model-filler-0000000000","object":"model"},)";
    if (offset == 0) return sink.write("{\"data\":[", 9);
    if (offset >= kHugeBytes) {
      sink.write(R"({"id":"last"}]})", 14);
      sink.done();
      return true;
    }
    // Only whole pieces are added, so a block never ends inside an object: 1,311 pieces of 50
    // bytes make 65,550. Returning the result of write() ends the stream once the client has gone.
    std::string block;
    while (block.size() < 64 * 1024) block += piece;
    return sink.write(block.data(), block.size());
  });
}

}  // namespace

// The inverse of behaviour_of(): both must use the same prefix and suffix.
std::string gateway_key(const std::string& behaviour) { return kKeyPrefix + behaviour + kKeySuffix; }

SilentServer::SilentServer() {
  // Close-on-exec keeps a child process from inheriting the socket and holding the port open after
  // this object is gone.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Loopback only. The port stays zero from the initialiser, so the kernel picks a free one and
  // getsockname() reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("silent server cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex_);
      // Checked after each wake-up, whether accept4 failed because of the shutdown or returned a
      // late client. That client is closed here since it never reaches clients_; earlier ones stay
      // open and unanswered until destruction.
      if (stopping_) {
        if (client >= 0) ::close(client);
        return;
      }
      if (client >= 0) clients_.push_back(client);
    }
  });
}

SilentServer::~SilentServer() {
  {
    // The flag goes up before the shutdown that wakes the blocked accept4, so the thread sees it
    // and returns.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ::shutdown(listener_, SHUT_RDWR);
  // Joining before the close keeps the descriptor number from being reused under a running
  // accept4, and lets clients_ be read below without the lock.
  acceptor_.join();
  ::close(listener_);
  for (int fd : clients_) ::close(fd);
}

TestGateway::TestGateway(std::string good_key, std::chrono::milliseconds slow_delay)
    : good_key_(std::move(good_key)),
      slow_delay_(slow_delay),
      wrong_name_(Scheme::https, test_ca().wrong_name_cert) {
  http_.start();  // first: the https server redirects "elsewhere" to it
  // All three servers get the plain http address, so "elsewhere" changes scheme and port when it
  // comes from an https server but points http_ back at itself.
  install(https_.routes(), http_.base());
  install(http_.routes(), http_.base());
  install(wrong_name_.routes(), http_.base());
  https_.start();
  wrong_name_.start();
}

// The body runs before any member is destroyed, so waiting handlers are woken while the mutex and
// the condition variable still exist.
TestGateway::~TestGateway() { release_hung(); }

void TestGateway::release_hung() {
  std::lock_guard lock(mutex_);
  // Set under the lock so that a handler between its check and its sleep can't miss the wake-up.
  // No method here lowers it again, so later "hang" requests return at once.
  releasing_ = true;
  released_.notify_all();
}

std::vector<SeenRequest> TestGateway::seen() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so a test can go through it while handlers keep adding requests.
  return seen_;
}

size_t TestGateway::request_count() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

void TestGateway::record(const httplib::Request& request) {
  // Bodies are kept up to 65,536 bytes, so a test can't compare the tail of a longer one.
  SeenRequest seen{request.method, request.path, {}, request.body.substr(0, 64 * 1024)};
  // Names are lowercased so that tests can look them up whatever case the client sent. Of a
  // repeated header, the last value stays.
  for (const auto& [name, value] : request.headers) seen.headers[lower(name)] = value;
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
}

void TestGateway::install(httplib::Server& server, const std::string& elsewhere) {
  // The address is captured by copy because the handler outlives this call and its argument.
  auto handler = [this, elsewhere](const httplib::Request& request, httplib::Response& response) {
    answer(request, response, elsewhere);
  };
  // Matches any path, so unknown ones also reach answer() and are recorded before they get their
  // 404.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  // 64 MiB; httplib refuses a larger body itself, so such a request is never recorded.
  server.set_payload_max_length(64u << 20);
}

void TestGateway::answer(const httplib::Request& request, httplib::Response& response, const std::string& elsewhere) {
  record(request);
  std::string path = request.path;
  // The slash is part of the test: "/redirected/v1/models" becomes "/v1/models", while
  // "/redirectedx" is left alone.
  const bool redirected = path.rfind(std::string(kRedirected) + "/", 0) == 0;
  if (redirected) path = path.substr(std::string(kRedirected).size());

  const Endpoint endpoint = endpoint_of(path);
  if (endpoint == Endpoint::none)
    return send_json(response, 404,
                     openai_error("Invalid URL (" + request.method + " " + request.path + ")", "invalid_request_error",
                                  nullptr, nullptr));
  const bool wants_get = endpoint == Endpoint::models;
  // Only tells GET from the rest: models needs GET, the other endpoints accept any routed method
  // except GET.
  if ((request.method == "GET") != wants_get)
    return send_json(response, 405, openai_error("Method not allowed.", "invalid_request_error", nullptr, nullptr));

  const std::string key = presented_key(request);
  std::string behaviour = behaviour_of(key, good_key_);
  // Both API styles share the models path, so there the version header decides the format of lists
  // and errors.
  const bool anthropic = endpoint == Endpoint::messages || request.has_header("anthropic-version");
  // A gateway that reads the key from x-api-key only, as some Messages gateways do.
  if (behaviour == "xapikeyonly") {
    if (!request.has_header("x-api-key"))
      return send_json(response, 401, anthropic_error("authentication_error", "x-api-key header is required"));
    // From here on the key counts as good, or the acceptance test further down would refuse it.
    behaviour = "good";
  }

  if (behaviour == "hang") {
    std::unique_lock lock(mutex_);
    // Waiting gives up the mutex, so other requests can still be recorded. The predicate covers
    // stray wake-ups and a release that came before this request.
    released_.wait(lock, [this] { return releasing_; });
    response.status = 503;
    return;
  }
  if (behaviour == "slow") std::this_thread::sleep_for(slow_delay_);
  // Only the first visit is redirected; the second arrives under the prefix and is served
  // normally. 307 makes the client repeat the method and body.
  if (behaviour == "redirect" && !redirected) {
    response.status = 307;
    response.set_header("Location", std::string(kRedirected) + path);
    return;
  }
  if (behaviour == "elsewhere") {
    response.status = 307;
    response.set_header("Location", elsewhere + path);
    return;
  }
  if (behaviour == "html") {
    response.status = 200;
    response.set_content("<!doctype html><html><head><title>Sign in</title></head><body>Please sign in.</body></html>",
                         "text/html; charset=utf-8");
    return;
  }
  if (behaviour == "huge") return send_huge(response);
  if (behaviour == "badutf8") {
    // The status follows the method, so clients meet the undecodable text both as a successful
    // model list and as an error.
    response.status = wants_get ? 200 : 400;
    response.set_content(std::string("bad request \xff\xfe \xc3\x28 \xed\xa0\x80 end"), "text/plain");
    return;
  }
  if (behaviour == "bomb") {
    response.status = wants_get ? 200 : 400;
    // Balanced and only 200,000 bytes long, so a size limit lets it through, but a parser that
    // recurses for each level can run out of stack.
    response.set_content(std::string(kBombDepth, '[') + std::string(kBombDepth, ']'), "application/json");
    return;
  }
  if (behaviour == "forbidden")
    return send_json(response, 403,
                     anthropic ? anthropic_error("permission_error", "Your API key does not have permission to use the specified resource.")
                               : openai_error("Your organization is not allowed to use this endpoint.",
                                              "invalid_request_error", nullptr, "unsupported_country_region_territory"));
  if (behaviour == "ratelimit") {
    response.set_header("retry-after", "20");
    return send_json(response, 429,
                     anthropic ? anthropic_error("rate_limit_error", "Number of requests has exceeded your rate limit.")
                               : openai_error("Rate limit reached for requests. Please try again in 20s.", "requests",
                                              nullptr, "rate_limit_exceeded"));
  }
  if (behaviour == "server")
    return send_json(response, 500,
                     anthropic ? anthropic_error("api_error", "Internal server error")
                               : openai_error("The server had an error while processing your request. Sorry about that!",
                                              "server_error", nullptr, nullptr));
  if (behaviour == "echoescaped") {
    // Written by hand: a JSON encoder would not escape "/" or plain letters, some servers do.
    std::string slashed, unicode;
    for (char c : key) {
      slashed += c == '/' ? std::string("\\/") : std::string(1, c);
      char escape[8];
      // The cast keeps bytes above 0x7f from turning negative and printing eight hex digits. Six
      // characters and the terminator fit in the buffer.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      unicode += escape;
    }
    response.status = wants_get ? 200 : 401;
    response.set_content(wants_get ? R"({"data":[{"id":"gpt-4o"},{"id":")" + slashed + R"("},{"id":")" + unicode + R"("}]})"
                                   : R"({"error":{"message":"Invalid API key: )" + slashed + " (" + unicode + ")\"}}",
                         "application/json");
    return;
  }
  if (behaviour == "echo")
    return send_json(response, 401, openai_error("Invalid API key: " + key, "invalid_request_error", nullptr,
                                                 "invalid_api_key"));
  // Words not listed here, "bad" and misspelt ones included, fall through to the 401, so a new
  // behaviour that should succeed must be added.
  const bool accepted = behaviour == "good" || behaviour == "slow" || behaviour == "redirect" ||
                        behaviour == "fastapi" || behaviour == "chatonly" || behaviour == "manymodels";
  if (!accepted) {
    if (anthropic) return send_json(response, 401, anthropic_error("authentication_error", "invalid x-api-key"));
    return send_json(response, 401,
                     openai_error("Incorrect API key provided: " + masked(key) +
                                      ". You can find your API key in your account settings.",
                                  "invalid_request_error", nullptr, "invalid_api_key"));
  }
  if (endpoint == Endpoint::models) return send_json(response, 200, model_list(anthropic, behaviour == "manymodels"));
  // "chatonly" and "fastapi" take effect only in here; their model list is the ordinary one.
  answer_shaped(endpoint, request, response, behaviour);
}

}  // namespace qv::test
