// Which requests the browser bridge serves: one table of requests and answers.
#include <gtest/gtest.h>

#include "shell/bridge_server.hpp"

using namespace qv::shell;

// Hands each request straight to admit_request, with no server running, and compares the status it
// gives.
TEST(BridgeAdmission, RequestsAndTheirAnswers) {
  // The same number is written out in `own` and in several rows below, so they have to change
  // together.
  const int port = 43210;
  const std::string token(64, 'a');
  // Same length as the token and different only in its last character, so a comparison that stops
  // early would take it for the right one. The row with token.substr(1) does the same for a
  // comparison that only goes as far as the shorter text.
  const std::string other_token = std::string(63, 'a') + "b";
  const std::string own = "127.0.0.1:43210";
  struct Case {
    const char* what;
    // In order: the path, the hosts, the origins, the token from the header and the token from the
    // address. Hosts and origins are lists because their number matters: exactly one host is
    // needed, while no origin is accepted and two are refused even when both are our own.
    BridgeRequest request;
    // 0 means the request is admitted. Otherwise 401 stands for a missing or wrong token and 403
    // for a host or origin that is not ours.
    int status;
  };
  // The path decides where a token may come from: /invoke and /start-code take it from the header
  // only, /events from the header or the address, and /session, the page and its files need none.
  // A browser's EventSource cannot set a header, so it could not open /events without the address
  // form. Paths that need no token still refuse a foreign host or origin.
  const std::vector<Case> cases = {
      {"a call with the token header", {"/invoke", {own}, {}, token, ""}, 0},
      {"a call from our own page", {"/invoke", {own}, {"http://" + own}, token, ""}, 0},
      // "localhost" may be [::1], where another local user can listen on our port.
      {"a call by the other local name", {"/invoke", {"localhost:43210"}, {"http://localhost:43210"}, token, ""}, 403},
      {"the page by the other local name", {"/", {"localhost:43210"}, {}, "", ""}, 403},
      {"our address with a localhost origin", {"/invoke", {own}, {"http://localhost:43210"}, token, ""}, 403},
      {"a call without a token", {"/invoke", {own}, {}, "", ""}, 401},
      {"a call with the token only in its address", {"/invoke", {own}, {}, "", token}, 401},
      {"a call with a wrong token", {"/invoke", {own}, {}, other_token, ""}, 401},
      {"a call with a shorter token", {"/invoke", {own}, {}, token.substr(1), ""}, 401},
      {"the event stream with the token in its address", {"/events", {own}, {}, "", token}, 0},
      {"the event stream with the token header", {"/events", {own}, {}, token, ""}, 0},
      {"the event stream without a token", {"/events", {own}, {}, "", ""}, 401},
      {"the event stream with a wrong token", {"/events", {own}, {}, "", other_token}, 401},
      {"a new start address with the token header", {"/start-code", {own}, {}, token, ""}, 0},
      {"a new start address with the token only in its address", {"/start-code", {own}, {}, "", token}, 401},
      {"a new start address without a token", {"/start-code", {own}, {}, "", ""}, 401},
      {"a new start address from a foreign page", {"/start-code", {own}, {"https://evil.example"}, token, ""}, 403},
      // The start code itself is checked by the bridge; only the host rules apply here.
      {"the trade of a start code", {"/session", {own}, {}, "", ""}, 0},
      {"the trade of a start code from a foreign page", {"/session", {own}, {"https://evil.example"}, "", ""}, 403},
      {"the page without a token", {"/", {own}, {}, "", ""}, 0},
      {"a file of the page", {"/assets/index.js", {own}, {}, "", ""}, 0},
      {"another port", {"/invoke", {"127.0.0.1:43211"}, {}, token, ""}, 403},
      {"a host merely ending in our port", {"/invoke", {"evil.example:43210"}, {}, token, ""}, 403},
      {"a host with our address as a prefix", {"/invoke", {"127.0.0.1:432100"}, {}, token, ""}, 403},
      {"a rebinding name", {"/", {"attacker.example"}, {}, "", ""}, 403},
      {"no host", {"/invoke", {}, {}, token, ""}, 403},
      {"two hosts", {"/invoke", {own, own}, {}, token, ""}, 403},
      {"our host then a foreign one", {"/invoke", {own, "evil.example"}, {}, token, ""}, 403},
      {"a foreign origin", {"/invoke", {own}, {"https://evil.example"}, token, ""}, 403},
      {"our address over https", {"/invoke", {own}, {"https://" + own}, token, ""}, 403},
      {"our address under another scheme", {"/invoke", {own}, {"chrome-extension://" + own}, token, ""}, 403},
      {"an origin merely ending in our port", {"/invoke", {own}, {"http://evil.example:43210"}, token, ""}, 403},
      {"an origin of another local port", {"/events", {own}, {"http://127.0.0.1:8080"}, "", token}, 403},
      {"an opaque origin", {"/invoke", {own}, {"null"}, token, ""}, 403},
      {"two origins", {"/invoke", {own}, {"http://" + own, "http://" + own}, token, ""}, 403},
      {"a foreign page framing ours", {"/", {own}, {"http://127.0.0.1:9999"}, "", ""}, 403},
  };
  for (const auto& c : cases) {
    Admission admission = admit_request(c.request, port, token);
    // A wrong row does not stop the loop, so one run reports every row that differs, by its
    // description.
    EXPECT_EQ(admission.status, c.status) << c.what << ": " << admission.reason;
  }
}
