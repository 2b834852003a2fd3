// The network checks against local HTTP servers.
#include <gtest/gtest.h>

#include <thread>

#include "checks/checks.hpp"
#include "net/mirror_probe.hpp"
#include "support/net_fixture.hpp"

using namespace qv;
using namespace std::chrono_literals;
using qv::test::LocalServer;

namespace {

std::shared_ptr<CheckContext> context(const AppConfig& config) {
  Env env;
  env.home = "/nonexistent-home";
  auto client = net::HttpClient::create(net::general_client_options(), env);
  auto ctx = CheckContext::for_machine(config, env, client.value());
  return ctx;
}

AppConfig base_config() {
  AppConfig config = load_app_config("", "")->config;
  config.mirrors.probe_timeout_ms = 1000;
  return config;
}

// An address on this machine where nothing listens.
std::string closed_address() {
  LocalServer s;
  s.start();
  return s.url("/");  // the server is gone once this returns
}

}  // namespace

TEST(NetworkCheck, NpmRegistriesOfficialMirrorAndNone) {
  LocalServer official, mirror;
  official.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  mirror.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  official.start();
  mirror.start();
  std::string dead = closed_address();

  AppConfig config = base_config();
  config.mirrors.npm_registries = {{"official", official.url("/"), ""}, {"npmmirror", mirror.url("/"), ""}};
  CheckResult ok = check_network(*context(config), CheckId::network_npm);
  EXPECT_EQ(ok.code, "network.ok");
  EXPECT_EQ(ok.params["target"], official.url("/"));
  ASSERT_EQ(ok.details.size(), 2u);
  EXPECT_EQ(ok.details[1].rfind("npmmirror: " + mirror.url("/") + " \u2192 HTTP 404 (", 0), 0u) << ok.details[1];

  config.mirrors.npm_registries[0].url = dead;
  CheckResult mirror_only = check_network(*context(config), CheckId::network_npm);
  EXPECT_EQ(mirror_only.code, "network.mirror_only");
  EXPECT_EQ(mirror_only.status, CheckStatus::warn);
  EXPECT_EQ(mirror_only.params["target"], mirror.url("/"));
  EXPECT_EQ(mirror_only.details[0].rfind("official: " + dead + " \u2192 network error: connect", 0), 0u)
      << mirror_only.details[0];

  config.mirrors.npm_registries = {{"corp", mirror.url("/"), ""}};  // no "official" entry
  EXPECT_EQ(check_network(*context(config), CheckId::network_npm).code, "network.mirror_only");

  config.mirrors.npm_registries = {{"corp", dead, ""}};
  CheckResult none = check_network(*context(config), CheckId::network_npm);
  EXPECT_EQ(none.code, "network.unreachable");
  EXPECT_EQ(none.status, CheckStatus::fail);
  EXPECT_EQ(none.params["target"], net::kOfficialNpmRegistry);
}

TEST(NetworkCheck, GatewayIsProbedAtItsOrigin) {
  LocalServer gateway;
  std::string seen_path;
  gateway.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seen_path = req.path;
    res.status = 404;
  });
  gateway.start();
  AppConfig config = base_config();
  config.gateway.base_url = "  " + gateway.url("/openai/v1") + "  ";
  CheckResult r = check_network(*context(config), CheckId::network_gateway);
  EXPECT_EQ(r.code, "network.ok");  // any answer counts, 404 included
  EXPECT_EQ(r.params["target"], gateway.url("/"));  // the explicit port stays
  EXPECT_EQ(seen_path, "/");

  int hits = gateway.hits();
  config.gateway.base_url = "not a url sk-abcdefghijklmnop";
  CheckResult bad = check_network(*context(config), CheckId::network_gateway);
  EXPECT_EQ(bad.code, "network.unreachable");
  EXPECT_EQ(bad.params["target"], "not a url [REDACTED]");
  EXPECT_EQ(gateway.hits(), hits);  // no request was sent
}

TEST(NetworkCheck, GithubUnreachableIsOnlyAWarning) {
  AppConfig config = base_config();
  config.cc_switch.releases_api = closed_address();
  config.cc_switch.intranet_mirror = " https://mirror.corp/cc-switch/ ";
  CheckResult r = check_network(*context(config), CheckId::network_github);
  EXPECT_EQ(r.status, CheckStatus::warn);
  EXPECT_EQ(r.code, "network.unreachable");
  EXPECT_EQ(r.params["target"], "GitHub");
  EXPECT_EQ(r.params["intranetMirror"], "https://mirror.corp/cc-switch/");
  EXPECT_EQ(r.details.back(), "https://mirror.corp/cc-switch/");
}

TEST(NetworkCheck, ProbeLineForms) {
  net::MirrorProbe p{"official", "https://r/", true, 12, 200, std::nullopt};
  EXPECT_EQ(probe_line(p), "official: https://r/ \u2192 HTTP 200 (12 ms)");
  p.latency_ms.reset();
  EXPECT_EQ(probe_line(p), "official: https://r/ \u2192 HTTP 200");
  p.http_status.reset();
  EXPECT_EQ(probe_line(p), "official: https://r/");
  p.latency_ms = 5;
  EXPECT_EQ(probe_line(p), "official: https://r/ \u2192 5 ms");
  p.reachable = false;
  EXPECT_EQ(probe_line(p), "official: https://r/ \u2192 -");
  p.error = "network error: timeout";
  EXPECT_EQ(probe_line(p), "official: https://r/ \u2192 network error: timeout");
}

TEST(NetworkCheck, ConfiguredAddressesAreShownWithoutTheirCredentials) {
  LocalServer registry;
  registry.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  registry.start();
  const std::string secret = "sk-canary0123456789abcdef";
  const std::string with_login = "http://ana:" + secret + "@127.0.0.1:" + std::to_string(registry.port()) + "/";
  const std::string shown = registry.url("/");

  AppConfig config = base_config();
  config.mirrors.npm_registries = {{"official", with_login, ""}};
  config.mirrors.node_dist = {{"official", with_login, "https://ana:" + secret + "@mirror.corp/download"}};
  config.cc_switch.releases_api = closed_address();
  config.cc_switch.intranet_mirror = "https://ana:" + secret + "@mirror.corp/cc-switch/";
  auto ctx = context(config);

  CheckResult npm = check_network(*ctx, CheckId::network_npm);
  EXPECT_EQ(npm.params["target"], shown);
  CheckResult github = check_network(*ctx, CheckId::network_github);
  EXPECT_EQ(github.params["intranetMirror"], "https://mirror.corp/cc-switch/");
  json choice = net::to_json(net::probe_mirrors(config.mirrors, *ctx->http, std::nullopt));
  EXPECT_EQ(choice["npmRegistry"]["url"], shown);

  for (const std::string text : {to_json(npm).dump(), to_json(github).dump(), choice.dump()}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(text.find("ana:"), std::string::npos) << text;
  }
}

// A server signed by an authority this machine does not trust — what a TLS-inspecting company
// proxy looks like — is "certificate not trusted", not "unreachable".
TEST(NetworkCheck, AnUntrustedCertificateIsToldApartFromAnUnreachableHost) {
  LocalServer resigned(test::Scheme::https);
  resigned.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  resigned.start();
  std::string dead = closed_address();

  AppConfig config = base_config();
  config.gateway.base_url = resigned.url("/v1");
  config.mirrors.npm_registries = {{"official", resigned.url("/"), ""}};
  config.cc_switch.releases_api = resigned.url("/repos/x/y/releases/latest");
  auto ctx = context(config);
  for (auto [id, status] : {std::pair{CheckId::network_gateway, CheckStatus::fail},
                            std::pair{CheckId::network_npm, CheckStatus::fail},
                            std::pair{CheckId::network_github, CheckStatus::warn}}) {
    CheckResult r = check_network(*ctx, id);
    EXPECT_EQ(r.code, "network.tls_untrusted") << check_id_name(id);
    EXPECT_EQ(r.status, status) << check_id_name(id);
  }
  EXPECT_EQ(resigned.hits(), 0);  // the request itself never went out

  // One registry behind the certificate and one that is simply gone: not a certificate problem alone.
  config.mirrors.npm_registries.push_back({"npmmirror", dead, ""});
  EXPECT_EQ(check_network(*context(config), CheckId::network_npm).code, "network.unreachable");
  config.gateway.base_url = dead;
  EXPECT_EQ(check_network(*context(config), CheckId::network_gateway).code, "network.unreachable");
}
