#pragma once
// A local API gateway for tests, benchmarks and the end-to-end fixtures. It
// answers the three request shapes (OpenAI responses, chat completions and
// Anthropic messages) and the model lists the way the public services do, and
// the API key it is given picks the behaviour:
//
//   the good key                         success bodies of the real shape
//   any other key                        401 whose message quotes the key masked
//   sk-qvtest-forbidden-…                403
//   sk-qvtest-ratelimit-…                429 with retry-after
//   sk-qvtest-server-…                   500
//   sk-qvtest-echo-…                     401 whose body repeats the key in full
//   qmCANARY…                            401 (lists: 200) repeating the key JSON-escaped ("\/", "\u…")
//   sk-qvtest-redirect-…                 307 to the same path under /redirected (then success)
//   sk-qvtest-elsewhere-…                307 to the plain-http server (another origin)
//   sk-qvtest-hang-…                     accepts the request and never answers
//   sk-qvtest-slow-…                     success after `slow_delay`
//   sk-qvtest-huge-…                     200 with 50 MiB of JSON
//   sk-qvtest-badutf8-…                  400 whose body is not valid UTF-8
//   sk-qvtest-bomb-…                     400 (lists: 200) with a deeply nested JSON array
//   sk-qvtest-chatonly-…                 every request read as chat completions (400 for other shapes)
//   sk-qvtest-fastapi-…                  the same, with 422 and a "detail" list instead
//   sk-qvtest-manymodels-…               a list of 250 models with 10 repeated
//   sk-qvtest-html-…                     200 with an HTML page for everything
//
// Known paths live under /v1 only, as on the public services: /v1/responses,
// /v1/chat/completions, /v1/messages (POST) and /v1/models (GET). Any other
// path is 404 "Invalid URL", a wrong method 405. A model the gateway does not
// offer is refused with the service's own "does not exist" answer.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/net_fixture.hpp"

namespace qv::test {

inline constexpr const char* kGoodGatewayKey = "sk-qvtest-good-0123456789abcdef";

// The key that selects a behaviour: "sk-qvtest-" + word + "-0123456789abcdef".
std::string gateway_key(const std::string& behaviour);

// What one request looked like on arrival.
struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // first 64 KiB
};

// Accepts connections and never reads or writes: a gateway that stalls.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  bool stopping_ = false;
};

class TestGateway {
 public:
  explicit TestGateway(std::string good_key = kGoodGatewayKey,
                       std::chrono::milliseconds slow_delay = std::chrono::milliseconds(1000));
  ~TestGateway();
  TestGateway(const TestGateway&) = delete;
  TestGateway& operator=(const TestGateway&) = delete;

  std::string https_base() const { return https_.base(); }            // trusted by the test CA
  std::string http_base() const { return http_.base(); }              // same answers, plain
  std::string wrong_name_base() const { return wrong_name_.base(); }  // certificate for another host
  std::string silent_base() const { return silent_.base(); }          // never answers
  std::string proxy_url() const { return proxy_.url(); }              // forwards to 127.0.0.1 only
  const TinyProxy& proxy() const { return proxy_; }

  std::vector<SeenRequest> seen() const;  // every request, both servers
  size_t request_count() const;
  void release_hung();                    // ends every request held by the "hang" key

 private:
  void install(httplib::Server& server, const std::string& redirect_base);
  void answer(const httplib::Request& request, httplib::Response& response, const std::string& elsewhere);
  void record(const httplib::Request& request);

  std::string good_key_;
  std::chrono::milliseconds slow_delay_;
  LocalServer https_{Scheme::https};
  LocalServer http_{Scheme::http};
  LocalServer wrong_name_;
  SilentServer silent_;
  TinyProxy proxy_;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool releasing_ = false;
  std::vector<SeenRequest> seen_;
};

}  // namespace qv::test
