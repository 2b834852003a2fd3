// The HTTP clients against local servers: trust, redirects, time limits, proxies.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/http_client.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::net;
using qv::test::LocalServer;
using qv::test::Scheme;

namespace {

// Sets process environment variables for one test and restores them after.
class ProcessEnv {
 public:
  // Remembers the old value before overwriting it. It is copied into a string because the pointer
  // from getenv may no longer be valid after setenv.
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // An empty optional means the variable did not exist, which differs from one set to empty
    // text: the first is unset again, the second restored.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProcessEnv() {
    // Newest first, so that a name set twice ends with its oldest value. With A=1 changed to 2 and
    // then 3, this restores 2 and then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// `box` must stay above `ca_file`, whose initialiser writes the certificate into the sandbox.
struct Net {
  test::Sandbox box;
  std::string ca_file = box.write("test-ca.pem", test::test_ca().ca_pem).string();

  // Builds the environment handed to a client, without touching that of the process. Entries in
  // `extra` are laid on last and replace the sandbox's own. With trust_test_ca false, the https
  // test server is unknown to the client unless `extra` names the CA file.
  Env env(std::map<std::string, std::string> extra = {}, bool trust_test_ca = true) const {
    Env e = box.env();
    if (trust_test_ca) e.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca_file;
    for (auto& [k, v] : extra) e.vars[k] = v;
    return e;
  }
  static std::shared_ptr<HttpClient> client(const Env& env,
                                            ClientOptions options = general_client_options()) {
    auto made = HttpClient::create(options, env);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
    // in void functions.
    EXPECT_TRUE(made.ok());
    return *made;
  }
};

Request get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

}  // namespace

TEST(NetHttp, TrustsBuiltInRootsAndTheExtraFileNeverTheSystemStore) {
  Net net;
  LocalServer server(Scheme::https);
  server.routes().Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("User-Agent"), "text/plain");
  });
  server.start();

  // Variables through which curl or OpenSSL would pick up other roots are ignored.
  ProcessEnv process;
  // The variables name the very CA that signed the server's certificate. If one of them were
  // honoured, the request below would succeed, so its failure proves that they are ignored.
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) process.set(name, net.ca_file);
  process.set("SSL_CERT_DIR", net.box.root().string());

  TransportFailure failure;
  auto refused = Net::client(net.env({}, false))->send(get(server.url("/ua")), &failure);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), "network");
  EXPECT_EQ(failure.kind, TransportKind::certificate);
  EXPECT_NE(refused.error().message().find("network error: certificate: "), std::string::npos);
  EXPECT_TRUE(is_certificate_failure(refused.error()));
  EXPECT_NE(failure.cause.find("certificate"), std::string::npos) << failure.cause;

  // Each variable is tried alone with the default trust switched off, so neither can pass because
  // of the other.
  for (const char* variable : {"QUILLMARSH_EXTRA_CA_CERTS", "NODE_EXTRA_CA_CERTS"}) {
    auto ok = Net::client(net.env({{variable, net.ca_file}}, false))->send(get(server.url("/ua")));
    ASSERT_TRUE(ok.ok()) << variable << ": " << ok.error().message();
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "quillmarsh-vidodivazu/0.1.0");
  }
}

TEST(NetHttp, RedirectsReportTheFinalUrlAndKeepCredentialsOnTheirOrigin) {
  Net net;
  // Both servers run on the same host but on different ports, which makes them different origins.
  LocalServer a, b;
  // Puts the method and the Authorization header into the body, so the response tells what the
  // last hop really received.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.has_header("Authorization") ? req.get_header_value("Authorization") : "none";
    res.set_content(req.method + " " + auth, "text/plain");
  };
  a.routes().Get("/echo", echo).Post("/echo", echo);
  b.routes().Get("/echo", echo);
  a.routes().Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(a.url("/echo"));
  });
  a.routes().Get("/cross", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(b.url("/echo"));
  });
  a.routes().Post("/post", [&](const httplib::Request&, httplib::Response& res) {
    // A 303 turns the POST into a GET. The target is relative, so the client must resolve it
    // against the server it asked. /echo accepts POST as well, so a method wrongly kept would show
    // in the body and not as a 404.
    res.set_redirect("/echo", 303);
  });
  a.routes().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop");
  });
  a.start();
  b.start();
  auto client = Net::client(net.env());

  struct Case {
    std::string method, path, final_url, body;
  };
  // The credentials survive a redirect within one server and are dropped on the way to the other
  // port.
  const Case cases[] = {
      {"GET", "/same", a.url("/echo"), "GET Bearer abc123456789"},
      {"GET", "/cross", b.url("/echo"), "GET none"},
      {"POST", "/post", a.url("/echo"), "GET Bearer abc123456789"},
  };
  for (const auto& c : cases) {
    Request r = get(a.url(c.path));
    r.method = c.method;
    r.headers = {{"Authorization", "Bearer abc123456789"}};
    auto response = client->send(r);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->url, c.final_url);
    EXPECT_EQ(response->body, c.body);
  }

  TransportFailure failure;
  auto looped = client->send(get(a.url("/loop")), &failure);
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(failure.kind, TransportKind::redirect);
  EXPECT_EQ(looped.error().message(), "network error: redirect: too many redirects");
}

TEST(NetHttp, TimeLimitsAndTransportFailuresHaveTheirKinds) {
  Net net;
  LocalServer server;
  server.routes().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    // Promises 1000 bytes, sends 10 and goes quiet for 2.5 seconds. The client's idle limit of 1
    // second expires first, so the failure is a time-out and not a body cut short by the server.
    res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) sink.write("0123456789", 10);
      else std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return offset == 0;
    });
  });
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100'000, 'x'), "text/plain");
  });
  server.start();
  int closed_port = 0;
  {
    // Starting and destroying a server yields a port on which nothing listens any more, so
    // connecting to it is refused.
    LocalServer gone;
    gone.start();
    closed_port = gone.port();
  }

  ClientOptions quick_idle = general_client_options();
  quick_idle.read_timeout = Millis(1000);
  auto client = Net::client(net.env(), quick_idle);

  Request slow = get(server.url("/slow"));
  // Shorter than the 1000 ms idle limit and the handler's 1500 ms, so it is the request's own
  // limit that fires.
  slow.timeout = Millis(300);  // replaces the client's 60 s
  struct Case {
    Request request;
    TransportKind kind;
  };
  const Case cases[] = {
      {slow, TransportKind::timeout},
      {get(server.url("/stall")), TransportKind::timeout},
      {get("http://127.0.0.1:" + std::to_string(closed_port) + "/"), TransportKind::connect},
      {get("ftp://127.0.0.1/file"), TransportKind::request},
      {get("not a url"), TransportKind::request},
  };
  for (const auto& c : cases) {
    TransportFailure failure;
    auto response = client->send(c.request, &failure);
    ASSERT_FALSE(response.ok()) << c.request.url;
    EXPECT_EQ(failure.kind, c.kind) << c.request.url << ": " << failure.text();
    // The error text is the failure's text behind a fixed prefix, so both reports of one failure
    // must agree.
    EXPECT_EQ(response.error().message(), "network error: " + failure.text());
  }

  Request limited = get(server.url("/big"));
  // Reaching the limit is not an error: the body is cut to 5 bytes and flagged, while
  // content_length still gives the 100000 bytes the server announced.
  limited.body_limit = 5;
  auto truncated = client->send(limited);
  ASSERT_TRUE(truncated.ok()) << truncated.error().message();
  EXPECT_EQ(truncated->body, "xxxxx");
  EXPECT_TRUE(truncated->truncated);
  EXPECT_EQ(truncated->content_length, 100'000u);
}

TEST(NetHttp, ProxiesComeOnlyFromTheEnvironmentGivenToTheClient) {
  Net net;
  LocalServer plain;
  LocalServer secure(Scheme::https);
  for (auto* s : {&plain, &secure})
    s->routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
  plain.start();
  secure.start();
  test::TinyProxy proxy;

  // curl must not read these on its own.
  ProcessEnv process;
  // Nothing is expected to answer on port 1, so a client that picked up one of these would fail to
  // connect. HTTP_PROXY in capitals is not in the list; curl itself ignores that spelling.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    process.set(name, "http://127.0.0.1:1");

  struct Case {
    std::map<std::string, std::string> vars;
    bool https;
    int tunnels, forwards;
  };
  // An https URL passes the proxy as a tunnel, a plain one as a forwarded request. Where both
  // numbers are 0 the request must still succeed, which means it went directly.
  const Case cases[] = {
      {{{"HTTPS_PROXY", proxy.url()}}, true, 1, 0},
      {{{"https_proxy", proxy.url()}}, true, 1, 0},
      {{{"ALL_PROXY", proxy.url()}}, true, 1, 0},
      {{{"HTTP_PROXY", proxy.url()}}, false, 0, 1},
      {{{"all_proxy", proxy.url()}}, false, 0, 1},
      {{{"HTTP_PROXY", proxy.url()}}, true, 0, 0},  // HTTP_PROXY is for http URLs only
      {{{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, true, 0, 0},
      {{{"ALL_PROXY", proxy.url()}, {"no_proxy", "localhost,127.0.0.1"}}, false, 0, 0},
      {{}, true, 0, 0},
  };
  for (const auto& c : cases) {
    // The proxy counts over the whole test, so each case compares the difference from these
    // starting values.
    int tunnels = proxy.tunnels(), forwards = proxy.forwards();
    // A new client for each case, since the proxy settings come from the environment it is created
    // with.
    auto client = Net::client(net.env(c.vars));
    auto response = client->send(get((c.https ? secure : plain).url("/")));
    std::string label = c.vars.empty() ? "no proxy" : c.vars.begin()->first;
    ASSERT_TRUE(response.ok()) << label << ": " << response.error().message();
    EXPECT_EQ(response->body, "hello") << label;
    EXPECT_EQ(proxy.tunnels() - tunnels, c.tunnels) << label;
    EXPECT_EQ(proxy.forwards() - forwards, c.forwards) << label;
  }
}
