// The browser bridge over real sockets: ports, limits and answers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "shell/bridge_server.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::shell;

namespace {

const std::string kToken(64, 'c');

struct RunningBridge {
  RunningBridge() {
    state->config = load_app_config("", "")->config;
    state->env = box.env();
    port = bridge.bind(0);
    thread = std::thread([this] { bridge.run(); });
    // Ready once it answers.
    httplib::Client probe("127.0.0.1", port);
    while (!probe.Get("/")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~RunningBridge() {
    bridge.stop();
    thread.join();
  }
  std::string own() const { return "127.0.0.1:" + std::to_string(port); }

  test::Sandbox box;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandRegistry registry = build_command_registry();
  BridgeServer bridge{state, registry, kToken};
  int port = -1;
  std::thread thread;
};

int connect_to(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// Sends raw request text and reads the whole answer (the bridge closes after one).
std::string round_trip(int port, const std::string& request) {
  int sock = connect_to(port);
  if (sock < 0) return "";
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(sock);
  return answer;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The process's peak resident size so far (VmHWM), in KiB.
long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

TEST(Bridge, TakenAndImpossiblePortsAreRefused) {
  RunningBridge running;
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  CommandRegistry registry = build_command_registry();
  BridgeServer second(state, registry, kToken);
  EXPECT_EQ(second.bind(running.port), -1);
  BridgeServer third(state, registry, kToken);
  for (int impossible : {65536, 99999, -1}) EXPECT_EQ(third.bind(impossible), -1) << impossible;
}

TEST(Bridge, EveryAnswerForbidsFramingAndSetsNoCookie) {
  RunningBridge running;
  httplib::Client client("127.0.0.1", running.port);
  httplib::Headers with_token = {{"X-Quillmarsh-Token", kToken}};
  auto check = [](const httplib::Result& result) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY");
    const std::string policy = result->get_header_value("Content-Security-Policy");
    for (const char* part : {"frame-ancestors 'none'", "form-action 'none'", "base-uri 'none'"})
      EXPECT_NE(policy.find(part), std::string::npos) << policy;
    EXPECT_FALSE(result->has_header("Set-Cookie"));
  };
  check(client.Get("/?token=" + kToken));
  check(client.Get("/"));
  check(client.Post("/invoke", "{}", "application/json"));  // refused: no token
  check(client.Post("/invoke", with_token, R"({"name":"get_app_info"})", "application/json"));
  // A cookie carrying the token opens nothing.
  auto by_cookie = client.Post("/invoke", {{"Cookie", "qv_token=" + kToken}}, R"({"name":"get_app_info"})",
                               "application/json");
  ASSERT_TRUE(by_cookie);
  EXPECT_EQ(by_cookie->status, 401);
}

TEST(Bridge, MalformedHostsHugeAndDeepCallsAreRefused) {
  RunningBridge running;
  const std::string own = running.own();
  auto call = [&](const std::string& extra_headers, const std::string& body) {
    return round_trip(running.port, "POST /invoke HTTP/1.1\r\nHost: " + own + "\r\n" + extra_headers +
                                      "X-Quillmarsh-Token: " + kToken + "\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  const std::string info = R"({"name":"get_app_info"})";
  EXPECT_EQ(status_line(call("", info)), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(call("Host: evil.example\r\n", info)), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status_line(call("Origin: https://" + own + "\r\n", info)), "HTTP/1.1 403 Forbidden");

  // Nested far deeper than any call: refused, and the bridge lives on.
  std::string deep = R"({"name":"get_app_info","args":{"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
  std::string answer = call("", deep);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("nests deeper than 64 levels"), std::string::npos) << answer.substr(0, 300);
  // Over 1 MiB: refused from its announced length, before it is read.
  EXPECT_EQ(status_line(round_trip(running.port, "POST /invoke HTTP/1.1\r\nHost: " + own + "\r\nX-Quillmarsh-Token: " +
                                                    kToken + "\r\nContent-Length: 209715200\r\n\r\n{")),
            "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(status_line(call("", info)), "HTTP/1.1 200 OK");
}

// The server's own body limit skips chunked bodies; ours counts what arrives,
// whatever the framing and whichever method.
TEST(Bridge, BodiesOverTheLimitAreCutOffWhateverTheirFraming) {
  RunningBridge running;
  const std::string own = running.own();
  const auto peak_before = peak_memory_kib();
  const std::string chunk = std::string("100000\r\n") + std::string(0x100000, 'x') + "\r\n";  // 1 MiB a chunk
  for (const char* method : {"POST /invoke", "PUT /invoke", "DELETE /", "POST /events"}) {
    SCOPED_TRACE(method);
    int sock = connect_to(running.port);
    ASSERT_GE(sock, 0);
    const std::string head = std::string(method) + " HTTP/1.1\r\nHost: " + own + "\r\nX-Quillmarsh-Token: " + kToken +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n";
    ::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
    size_t sent = 0;
    while (sent < (600u << 20)) {  // 600 MiB, unless the bridge stops taking it
      ssize_t n = ::send(sock, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(sock);
    EXPECT_LT(sent, 64u << 20) << "the bridge kept reading";
    // The answer may be lost to the reset of a connection closed with data unread.
    if (!answer.empty() && std::string(method) == "POST /invoke") {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
    }
  }
  EXPECT_LT(peak_memory_kib() - peak_before, 100 * 1024) << "KiB more at the peak";
  // A chunked call within the limit is still served.
  const std::string call = R"({"name":"get_app_info"})";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", call.size());
  std::string answer = round_trip(running.port, "POST /invoke HTTP/1.1\r\nHost: " + own + "\r\nX-Quillmarsh-Token: " +
                                                    kToken + "\r\nTransfer-Encoding: chunked\r\n\r\n" + size +
                                                    "\r\n" + call + "\r\n0\r\n\r\n");
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer.substr(0, 300);
}

TEST(Bridge, ARequestSentByteByByteIsCutOff) {
  RunningBridge running;
  int sock = connect_to(running.port);
  ASSERT_GE(sock, 0);
  // One byte a second, forever: the bridge must end it (a per-read time limit never would).
  const std::string endless = "GET / HTTP/1.1\r\nX-Padding: " + std::string(10'000, 'p');
  bool cut = false;
  for (size_t i = 0; i < endless.size() && !cut; ++i) {
    cut = ::send(sock, &endless[i], 1, MSG_NOSIGNAL) != 1;
    char byte;
    cut = cut || ::recv(sock, &byte, 1, MSG_DONTWAIT) == 0;
    if (!cut) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ::close(sock);
  EXPECT_TRUE(cut);
}

TEST(Bridge, ConnectionsPerClientAndEventStreamsAreCappedWhileCallsGoOn) {
  RunningBridge running;
  // Stalled requests up to the cap; one more is closed at once.
  std::vector<int> stalled;
  for (int i = 0; i < 16; ++i) {
    int sock = connect_to(running.port);
    ASSERT_GE(sock, 0);
    ::send(sock, "G", 1, MSG_NOSIGNAL);
    stalled.push_back(sock);
  }
  // The bridge takes connections in order; once the last stalled one is held, the next is over the cap.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(round_trip(running.port, "GET / HTTP/1.1\r\nHost: " + running.own() + "\r\n\r\n"), "");
  for (int sock : stalled) ::close(sock);

  // Open event streams up to their limit; one more is refused, and calls are still answered.
  std::vector<int> streams;
  const std::string subscribe = "GET /events?token=" + kToken + " HTTP/1.1\r\nHost: " + running.own() + "\r\n\r\n";
  for (int i = 0; i < 9; ++i) {
    int sock = -1;
    // Connections closed above may still count for a moment.
    while ((sock = connect_to(running.port)) >= 0) {
      ::send(sock, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
      char head[64];
      ssize_t n = ::recv(sock, head, sizeof head - 1, 0);
      if (n > 0) {
        head[n] = '\0';
        if (i < 8) EXPECT_EQ(std::string(head).rfind("HTTP/1.1 200 OK", 0), 0u) << head;
        else EXPECT_EQ(std::string(head).rfind("HTTP/1.1 503", 0), 0u) << head;
        break;
      }
      ::close(sock);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    streams.push_back(sock);
  }
  httplib::Client client("127.0.0.1", running.port);
  auto info = client.Post("/invoke", {{"X-Quillmarsh-Token", kToken}}, R"({"name":"get_app_info"})", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_NE(info->body.find(R"("ok":true)"), std::string::npos) << info->body;
  for (int sock : streams) ::close(sock);
}

namespace {
// Opens an event stream and returns its socket once the bridge answered, with the status line.
std::pair<int, std::string> open_stream(const RunningBridge& running, const std::string& page) {
  int sock = connect_to(running.port);
  const std::string subscribe = "GET /events?token=" + kToken + (page.empty() ? "" : "&page=" + page) +
                                " HTTP/1.1\r\nHost: " + running.own() + "\r\n\r\n";
  ::send(sock, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
  char head[64];
  ssize_t n = ::recv(sock, head, sizeof head - 1, 0);
  return {sock, n > 0 ? status_line(std::string(head, static_cast<size_t>(n))) : ""};
}

// Whether the bridge closed the stream within the given time.
bool closed_by_bridge(int sock, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  char buffer[256];
  while (std::chrono::steady_clock::now() < until) {
    ssize_t n = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
}  // namespace

// A page that goes frees its stream's slot at once, and a page's new stream
// (EventSource reconnecting) takes its old one's place instead of another slot.
TEST(Bridge, EventStreamSlotsAreFreedAtOnceAndReplacedByTheirPage) {
  RunningBridge running;
  std::vector<int> streams;
  for (int i = 0; i < 8; ++i) {
    auto [sock, status] = open_stream(running, "tab" + std::to_string(i));
    EXPECT_EQ(status, "HTTP/1.1 200 OK") << i;
    streams.push_back(sock);
  }
  auto [refused, refused_status] = open_stream(running, "another");
  EXPECT_EQ(refused_status.rfind("HTTP/1.1 503", 0), 0u) << refused_status;
  ::close(refused);

  // The same page again: its old stream is ended, the new one served.
  auto [again, again_status] = open_stream(running, "tab3");
  EXPECT_EQ(again_status, "HTTP/1.1 200 OK");
  EXPECT_TRUE(closed_by_bridge(streams[3], std::chrono::seconds(2)));
  ::close(streams[3]);
  streams[3] = again;

  // A page that closed its stream: the slot is free well before the next keep-alive (15 s).
  ::close(streams[0]);
  std::string status;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < until) {
    auto [sock, answer] = open_stream(running, "late");
    status = answer;
    if (status == "HTTP/1.1 200 OK") streams[0] = sock;
    else ::close(sock), std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  for (int sock : streams) ::close(sock);
}
