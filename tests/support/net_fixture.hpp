#pragma once
// Local HTTP(S) servers, a test certificate authority and a small forwarding
// proxy. Everything listens on 127.0.0.1 only.
#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

// A certificate authority made once per test run, and a server certificate it
// signed for 127.0.0.1 and localhost.
struct TestCa {
  std::string ca_pem;
  X509* server_cert = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* wrong_name_cert = nullptr;  // same key and authority, issued for another host only
};
const TestCa& test_ca();

enum class Scheme { http, https };

// An httplib server on 127.0.0.1 and a free port. Add routes through routes(),
// then start(). Counts every request it receives.
class LocalServer {
 public:
  // An https server presents `certificate` (with the test key) instead of the usual one.
  explicit LocalServer(Scheme scheme = Scheme::http, X509* certificate = nullptr);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& routes() { return *server_; }
  void start();
  int port() const { return port_; }
  std::string base() const;  // "http(s)://127.0.0.1:PORT"
  std::string url(const std::string& path) const { return base() + path; }
  int hits() const { return hits_.load(); }

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> hits_{0};
};

// A forwarding proxy: CONNECT tunnels and absolute-form http requests, to
// 127.0.0.1 only. Counts what it carried.
class TinyProxy {
 public:
  TinyProxy();
  ~TinyProxy();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int tunnels() const { return tunnels_.load(); }
  int forwards() const { return forwards_.load(); }

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> tunnels_{0};
  std::atomic<int> forwards_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
};

}  // namespace qv::test
