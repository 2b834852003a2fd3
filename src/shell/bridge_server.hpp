#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "commands/registry.hpp"
#include "shell/app_start.hpp"
#include "shell/event_hub.hpp"

namespace qv::shell {

// What the bridge looks at before it serves a request.
struct BridgeRequest {
  std::string path;
  std::vector<std::string> hosts;    // every Host header
  std::vector<std::string> origins;  // every Origin header
  std::string header_token;          // X-Quillmarsh-Token
  std::string query_token;           // ?token=
};

// An HTTP status and its reason, or status 0: the request may be served.
struct Admission {
  int status = 0;
  std::string reason;
};

// The admission rules. Only our own address as the one Host; an Origin, when
// sent, only our own (scheme included). Calls (/invoke) need the token header,
// which no other site's page can send; the event stream also takes the token in
// its address, since a browser's EventSource cannot send headers. A new start
// address (/start-code) is given only for the token header too. The page and
// its files carry no secret and need no token; /session trades a one-use start
// code for the token, checked by the bridge itself. There is no cookie: a cookie
// would reach every other server on this machine, whatever its port.
Admission admit_request(const BridgeRequest& request, int port, std::string_view token);

class GuardedServer;

// Serves the interface and the command registry to a browser on 127.0.0.1.
// Every connection gets its own thread, so open event streams never hold up a
// call; a client (a local user) may hold only a few connections at a time, and
// must send a whole request within a few seconds.
class BridgeServer {
 public:
  BridgeServer(std::shared_ptr<AppState> state, const CommandRegistry& registry, std::string token);
  ~BridgeServer();

  // Binds 127.0.0.1:port (0 picks a free port). Returns the port, or -1 when
  // the port is out of range or taken (never shared with another program).
  int bind(int port);
  void run();   // serves until stop()
  // From any thread (a signal waiter); the destructor waits for a stop under way,
  // since run() returns to the owner while stop() still closes connections.
  void stop();

  std::string url() const;  // the address to open, token included
  // An address to open instead, with a one-use start code: the token itself
  // stays out of the browser's command line and history.
  std::string start_address();
  // Pages that hold an event stream now, and that ever held one.
  size_t open_pages();
  size_t pages_ever();
  EventHub& events() { return hub_; }

 private:
  void install_routes();

  std::shared_ptr<AppState> state_;
  const CommandRegistry& registry_;
  std::string token_;
  std::unique_ptr<GuardedServer> server_;
  EventHub hub_;
  // Open event streams by the page that holds each: a page's new stream takes
  // its old one's place (EventSource reconnects without telling us it left).
  std::mutex streams_mutex_;
  std::map<std::string, std::shared_ptr<EventHub::Subscription>> event_streams_;
  size_t pages_ever_ = 0;
  StartCodes start_codes_;
  int port_ = -1;
  std::mutex stop_mutex_;
};

// 32 random bytes as hex.
std::string random_token();

}  // namespace qv::shell
