#include "shell/bridge_server.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/logging.hpp"
#include "core/text.hpp"
#include "shell/assets.hpp"
#include "shell/envelope.hpp"

namespace qv::shell {

namespace {

constexpr const char* kTokenHeader = "X-Quillmarsh-Token";
constexpr const char* kTokenCookie = "qv_token";
constexpr size_t kWorkerThreads = 32;  // long commands and open event streams each hold one
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  std::string cookies = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

void refuse(httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_content(why, "text/plain; charset=utf-8");
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  RAND_bytes(bytes, sizeof bytes);
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

BridgeServer::BridgeServer(std::shared_ptr<AppState> state, const CommandRegistry& registry, std::string token)
    : state_(std::move(state)), registry_(registry), token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  install_routes();
}

BridgeServer::~BridgeServer() { stop(); }

int BridgeServer::bind(int port) {
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  return port_;
}

void BridgeServer::run() { server_->listen_after_bind(); }

void BridgeServer::stop() {
  hub_.close();
  if (server_) server_->stop();
}

std::string BridgeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool BridgeServer::host_allowed(const std::string& host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

void BridgeServer::install_routes() {
  // Every request: our own Host and Origin only, and the token.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!host_allowed(req.get_header_value("Host"))) {
      refuse(res, 403, "foreign host");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && !host_allowed(origin.substr(origin.find("://") == std::string::npos ? 0 : origin.find("://") + 3))) {
      refuse(res, 403, "foreign origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    bool by_header = same_secret(req.get_header_value(kTokenHeader), token_);
    bool by_query = same_secret(req.get_param_value("token"), token_);
    bool by_cookie = same_secret(cookie_value(req, kTokenCookie), token_);
    // Calls need the header, which another site's page cannot send; the page
    // itself and its event stream may use the address or the cookie.
    bool allowed = req.path == "/invoke" ? by_header : (by_header || by_query || by_cookie);
    if (!allowed) {
      refuse(res, 401, "token required");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (by_query)
      res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) {
    json request;
    try {
      request = json::parse(req.body);
    } catch (const json::exception&) {
      res.set_content(to_json_text(json{{"ok", false}, {"rejected", "the call is not JSON"}}), "application/json");
      return;
    }
    CommandContext context{state_, hub_};
    CallOutcome outcome = dispatch_request(registry_, request, context);
    res.set_header("Cache-Control", "no-store");
    res.set_content(to_json_text(envelope(outcome)), "application/json");
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto subscription = hub_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, subscription](size_t, httplib::DataSink& sink) {
          auto event = subscription->next(kKeepAliveEvery);
          if (!event && subscription->closed()) return false;  // the bridge is stopping
          std::string chunk = event ? "event: " + event->name + "\ndata: " + event->payload + "\n\n" : ": ping\n\n";
          if (!sink.is_writable() || !sink.write(chunk.data(), chunk.size())) {
            hub_.unsubscribe(subscription);
            return false;
          }
          return true;
        },
        [this, subscription](bool) { hub_.unsubscribe(subscription); });
  });

  server_->Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    // Client-side routes fall back to the page itself.
    if (!asset && req.path.find('.') == std::string::npos) asset = find_asset("/index.html");
    if (!asset) {
      refuse(res, 404, "not found");
      return;
    }
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // The page itself is fetched fresh every time; the other files are
    // revalidated by their digest and come compressed from the build.
    if (asset->path == "/index.html") {
      res.set_header("Cache-Control", "no-store");
    } else {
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
    std::string_view bytes = chosen.stored->bytes;
    res.set_content_provider(bytes.size(), std::string(mime_type(asset->path)),
                             [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(bytes.data() + offset, length);
                             });
  });
}

}  // namespace qv::shell
