#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/state.hpp"
#include "commands/registry.hpp"
#include "shell/event_hub.hpp"

namespace httplib {
class Server;
}

namespace qv::shell {

// Serves the interface and the command registry to a browser on 127.0.0.1.
// Every request must carry the per-run token; foreign Host and Origin headers
// are refused, so no other web page can drive it.
class BridgeServer {
 public:
  BridgeServer(std::shared_ptr<AppState> state, const CommandRegistry& registry, std::string token);
  ~BridgeServer();

  // Binds 127.0.0.1:port (0 picks a free port). Returns the port, or -1.
  int bind(int port);
  void run();   // serves until stop()
  void stop();

  std::string url() const;  // the address to open, token included
  EventHub& events() { return hub_; }

 private:
  void install_routes();
  bool host_allowed(const std::string& host) const;

  std::shared_ptr<AppState> state_;
  const CommandRegistry& registry_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  EventHub hub_;
  int port_ = -1;
};

// 32 random bytes as hex.
std::string random_token();

}  // namespace qv::shell
