#include "shell/bridge_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "core/digest.hpp"
#include "shell/socket_io.hpp"
#include "core/logging.hpp"
#include "core/worker_pool.hpp"
#include "core/files.hpp"
#include "core/json_input.hpp"
#include "core/text.hpp"
#include "shell/assets.hpp"
#include "shell/envelope.hpp"

namespace qv::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTokenHeader = "X-Quillmarsh-Token";
constexpr const char* kStartCodeHeader = "X-Quillmarsh-Start";
constexpr auto kKeepAliveEvery = std::chrono::milliseconds(15'000);
// How soon an event stream notices that its page went away.
constexpr auto kPeerCheckEvery = std::chrono::milliseconds(250);
// A whole request (head and body) must arrive within this time.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
// A stalled reader gets this long for each piece of an answer.
constexpr int kWriteWaitMs = 10'000;
// Connections one client (a local user) may hold at once; a browser opens about six.
constexpr int kConnectionsPerClient = 16;
// Open event streams in all; a page needs one.
constexpr size_t kMaxEventStreams = 8;
// What one connection may send in all: a call's body and room for its head.
// Counted as bytes arrive, so no framing (chunked, or none announced) and no
// method or path the server reads a body for on its own gets past it.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;
constexpr size_t kMaxConnectionBytes = kMaxCallBytes + kMaxRequestHeadBytes;

bool same_secret(const std::string& a, std::string_view b) {
  return equal_in_constant_time(a, b);
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why, "text/plain; charset=utf-8");
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// One connection. Reads share one deadline, so a request sent a byte at a time
// cannot hold its thread for longer than that, and one byte budget, so a body
// cannot grow past it whatever its framing; writes wait a bounded time each.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Socket sock, Clock::time_point read_deadline) : sock_(sock), read_deadline_(read_deadline) {}

  bool is_readable() const override { return wait_readable(sock_, remaining_ms(read_deadline_)); }
  bool is_writable() const override { return wait_writable(sock_, kWriteWaitMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (read_budget_ == 0 || !is_readable()) return -1;
    long n = receive_some(sock_, ptr, std::min(size, read_budget_));
    if (n > 0) read_budget_ -= static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send_some(sock_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  Socket sock_;
  Clock::time_point read_deadline_;
  size_t read_budget_ = kMaxConnectionBytes;
};

// The connection the current worker serves; handlers run on the thread that
// reads their request, so an event stream can watch its own socket.
thread_local Socket current_socket = INVALID_SOCKET;

// Connections run on the shared workers, which start another worker rather
// than keep a request waiting behind a long call or an open event stream.
class PooledConnections : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    shared_workers().run([this, task = std::move(task)] {
      task();
      finished();
    });
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace

// httplib's server with our own connection handling: a cap per client, one
// deadline for the whole request, one request per connection, and every open
// connection cut when the bridge stops.
class GuardedServer : public httplib::Server {
 public:
  void drop_connections() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Socket sock : open_) shutdown_socket(sock);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const std::string client = client_of(sock);
    if (enter(sock, client)) {
      ConnectionStream stream(sock, Clock::now() + kRequestDeadline);
      current_socket = sock;
      bool closed = false;
      process_request(stream, true, closed, [&](httplib::Request& req) {
        stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
      });
      leave(sock, client);
    }
    shutdown_socket(sock);
    close_socket(sock);
    return true;
  }

  bool enter(Socket sock, const std::string& client) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (per_client_[client] >= kConnectionsPerClient) {
      log::get("shell")->warn("bridge: refused a connection of {}: too many at once", client);
      return false;
    }
    ++per_client_[client];
    open_.insert(sock);
    return true;
  }

  void leave(Socket sock, const std::string& client) {
    std::lock_guard lock(mutex_);
    if (--per_client_[client] == 0) per_client_.erase(client);
    open_.erase(sock);
  }

  std::mutex mutex_;
  std::map<std::string, int> per_client_;
  std::set<Socket> open_;
  bool stopping_ = false;
};

Admission admit_request(const BridgeRequest& request, int port, std::string_view token) {
  // Only the address we listen on. "localhost" may resolve to [::1] first, where
  // another local user can listen on the same port and catch the page's token.
  const std::string own_host = "127.0.0.1:" + std::to_string(port);
  if (request.hosts.size() != 1 || request.hosts[0] != own_host) return {403, "foreign host"};
  if (request.origins.size() > 1) return {403, "foreign origin"};
  if (request.origins.size() == 1 && request.origins[0] != "http://" + own_host) return {403, "foreign origin"};
  const bool by_header = same_secret(request.header_token, token);
  const bool by_address = same_secret(request.query_token, token);
  if ((request.path == "/invoke" || request.path == "/start-code") && !by_header) return {401, "token required"};
  if (request.path == "/events" && !by_header && !by_address) return {401, "token required"};
  return {};
}

std::string random_token() {
  unsigned char bytes[32];
  random_bytes(bytes, sizeof bytes);
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

BridgeServer::BridgeServer(std::shared_ptr<AppState> state, const CommandRegistry& registry, std::string token)
    : state_(std::move(state)), registry_(registry), token_(std::move(token)),
      server_(std::make_unique<GuardedServer>()) {
  server_->new_task_queue = [] { return new PooledConnections(); };
  server_->set_socket_options(set_listen_options);
  server_->set_payload_max_length(kMaxCallBytes);
  // On every answer, refusals included: never inside another site's frame.
  server_->set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Frame-Options", "DENY"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"}});
  install_routes();
}

BridgeServer::~BridgeServer() { stop(); }

int BridgeServer::bind(int port) {
  if (port < 0 || port > 65535) return -1;
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  return port_;
}

void BridgeServer::run() { server_->listen_after_bind(); }

void BridgeServer::stop() {
  std::lock_guard lock(stop_mutex_);
  hub_.close();
  if (server_) {
    server_->stop();
    server_->drop_connections();
  }
}

std::string BridgeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string BridgeServer::start_address() {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?start=" + start_codes_.issue();
}

size_t BridgeServer::open_pages() {
  std::lock_guard lock(streams_mutex_);
  return event_streams_.size();
}

size_t BridgeServer::pages_ever() {
  std::lock_guard lock(streams_mutex_);
  return pages_ever_;
}

namespace {
std::vector<std::string> header_values(const httplib::Request& req, const char* name) {
  std::vector<std::string> values;
  for (size_t i = 0, n = req.get_header_value_count(name); i < n; ++i) values.push_back(req.get_header_value(name, i));
  return values;
}
}  // namespace

void BridgeServer::install_routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    BridgeRequest request{req.path, header_values(req, "Host"), header_values(req, "Origin"),
                          req.get_header_value(kTokenHeader), req.get_param_value("token")};
    Admission admission = admit_request(request, port_, token_);
    if (admission.status == 0) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, admission.status, admission.reason);
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Post("/invoke", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
    // The body is read here, not by the server: its own limit skips chunked
    // bodies. The connection's byte budget stops other methods and paths.
    std::string body;
    bool too_large = false;
    const bool complete = read([&](const char* data, size_t length) {
      too_large = body.size() + length > kMaxCallBytes;
      if (!too_large) body.append(data, length);
      return !too_large;
    });
    if (!complete) {
      too_large = too_large || res.status == 413;
      refuse(res, too_large ? 413 : 400, too_large ? "call too large" : "call not readable");
      return;
    }
    auto request = parse_call_json(body);
    if (!request) {
      res.set_content(to_json_text(json{{"ok", false}, {"rejected", "the call is not usable JSON: " + request.error().text}}),
                      "application/json");
      return;
    }
    CommandContext context{state_, hub_};
    CallOutcome outcome = dispatch_request(registry_, *request, context);
    res.set_content(to_json_text(envelope(outcome)), "application/json");
  });

  // The page opened from a start address trades its code for the token, once.
  server_->Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
    if (!start_codes_.redeem(req.get_header_value(kStartCodeHeader))) {
      refuse(res, 403, "this start address was already used or has expired: start the program again");
      return;
    }
    res.set_content(to_json_text(json{{"token", token_}}), "application/json");
  });

  // A second start of the program asks the running one for a window of its own.
  server_->Post("/start-code", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(to_json_text(json{{"address", start_address()}}), "application/json");
  });

  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    const Socket sock = current_socket;
    // A stream without a page name is a page of its own.
    std::string page = req.get_param_value("page");
    page = page.empty() || page.size() > 64 ? "socket " + std::to_string(sock) : "page " + page;
    auto subscription = hub_.subscribe();
    {
      std::lock_guard lock(streams_mutex_);
      auto old = event_streams_.find(page);
      if (old != event_streams_.end()) {
        hub_.end(old->second);
        old->second = subscription;
      } else if (event_streams_.size() >= kMaxEventStreams) {
        hub_.unsubscribe(subscription);
        refuse(res, 503, "too many event streams");
        return;
      } else {
        event_streams_.emplace(page, subscription);
        ++pages_ever_;
      }
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, subscription, sock](size_t, httplib::DataSink& sink) {
          // Waited for in slices, so a page that went away frees its slot at once,
          // not at the next keep-alive write.
          std::optional<EventHub::Event> event;
          for (auto waited = std::chrono::milliseconds(0); !event && waited < kKeepAliveEvery;
               waited += kPeerCheckEvery) {
            event = subscription->next(kPeerCheckEvery);
            if (!event && (subscription->closed() || peer_gone(sock))) return false;
          }
          std::string chunk = event ? "event: " + event->name + "\ndata: " + event->payload + "\n\n" : ": ping\n\n";
          return sink.is_writable() && sink.write(chunk.data(), chunk.size());
        },
        [this, subscription, page](bool) {
          hub_.unsubscribe(subscription);
          std::lock_guard lock(streams_mutex_);
          auto entry = event_streams_.find(page);
          if (entry != event_streams_.end() && entry->second == subscription) event_streams_.erase(entry);
        });
  });

  server_->Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    // Client-side routes fall back to the page itself.
    if (!asset && req.path.find('.') == std::string::npos) asset = find_asset("/index.html");
    if (!asset) {
      refuse(res, 404, "not found");
      return;
    }
    // The page itself keeps the default no-store; the other files are
    // revalidated by their digest and come compressed from the build.
    if (asset->path != "/index.html") {
      res.headers.erase("Cache-Control");
      res.set_header("Cache-Control", "no-cache");
    }
    EncodedAsset chosen = choose_encoding(*asset, req.get_header_value("Accept-Encoding"));
    std::string etag = "\"" + std::string(chosen.stored->digest) + "\"";
    res.set_header("ETag", etag);
    res.set_header("Vary", "Accept-Encoding");
    if (req.get_header_value("If-None-Match") == etag) {
      res.status = 304;
      return;
    }
    if (!chosen.encoding.empty()) res.set_header("Content-Encoding", std::string(chosen.encoding));
    // A content provider of known length is sent as it is: the server would
    // otherwise compress the body again on every request.
    std::string_view bytes = asset_bytes(*chosen.stored);
    res.set_content_provider(bytes.size(), std::string(mime_type(asset->path)),
                             [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(bytes.data() + offset, length);
                             });
  });
}

}  // namespace qv::shell
