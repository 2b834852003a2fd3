// The mirror probe against local servers answering after chosen delays.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "net/mirror_probe.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::net;
using qv::test::LocalServer;

namespace {

// A registry that answers every request after `delay_ms`, optionally refusing HEAD.
struct Registry {
  // A nonzero `head_status` goes out for HEAD alone, while GET still gets `status`. cpp-httplib
  // routes HEAD through the GET handlers, so this one route serves both methods.
  explicit Registry(int head_status = 0) {
    server.routes().Get("/", [this, head_status](const httplib::Request& req, httplib::Response& res) {
      int now = ++in_flight;
      int seen = max_in_flight.load();
      // Raises the maximum to `now` without losing a higher value stored by another thread. A
      // failed exchange reloads `seen`: with now at 2 and seen at 1, another thread storing 3
      // makes seen 3, and the loop ends leaving 3 in place.
      while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      --in_flight;
      res.status = req.method == "HEAD" && head_status ? head_status : status.load();
    });
    server.start();
  }
  std::string url() const { return server.url("/"); }

  LocalServer server;
  std::atomic<int> delay_ms{0};
  std::atomic<int> status{200};
  // Static, so requests to different servers add up in one count. The maximum outlives a test,
  // which is why a test that reads it has to reset it first.
  static inline std::atomic<int> in_flight{0};
  static inline std::atomic<int> max_in_flight{0};
};

std::shared_ptr<HttpClient> general_client() {
  return *HttpClient::create(general_client_options(), test::Sandbox().env());
}

}  // namespace

TEST(NetMirror, AnyResponseIsReachableAndHeadIsRetriedAsGet) {
  Registry refuses_head(405), not_implemented(501), missing, failing;
  // HEAD and the GET that follows each wait 150 ms, which gives the floor of 300 ms checked below.
  refuses_head.delay_ms = 150;
  missing.status = 404;
  failing.status = 500;
  int closed_port = 0;
  {
    // Starting a server and letting it go yields a port number on which nothing listens any more.
    LocalServer gone;
    gone.start();
    closed_port = gone.port();
  }
  auto client = general_client();
  auto probe = [&](const std::string& url) { return probe_address(*client, "x", url, Millis(4000)); };

  MirrorProbe retried = probe(refuses_head.url());
  EXPECT_TRUE(retried.reachable);
  EXPECT_EQ(retried.http_status, 200);
  EXPECT_GE(retried.latency_ms.value_or(0), 300u);  // both requests are counted
  EXPECT_EQ(refuses_head.server.hits(), 2);
  EXPECT_EQ(probe(not_implemented.url()).http_status, 200);
  EXPECT_EQ(not_implemented.server.hits(), 2);
  EXPECT_EQ(probe(missing.url()).http_status, 404);
  EXPECT_EQ(probe(failing.url()).http_status, 500);
  // A 404 to HEAD is taken as the answer: one hit, with no second request as after 405 or 501.
  EXPECT_EQ(missing.server.hits(), 1);

  MirrorProbe down = probe("http://127.0.0.1:" + std::to_string(closed_port) + "/");
  EXPECT_FALSE(down.reachable);
  EXPECT_EQ(to_json(down)["latencyMs"], nullptr);
  EXPECT_EQ(to_json(down)["httpStatus"], nullptr);
  // A backward search from position 0 can match nowhere but at the start, so this is a prefix
  // check.
  EXPECT_EQ(down.error.value_or("").rfind("network error: connect: ", 0), 0u) << *down.error;

  Registry slow;
  slow.delay_ms = 1500;
  MirrorProbe timed_out = probe_address(*client, "slow", slow.url(), Millis(200));
  EXPECT_FALSE(timed_out.reachable);
  EXPECT_EQ(timed_out.error.value_or("").rfind("network error: timeout: ", 0), 0u) << *timed_out.error;
}

TEST(NetMirror, CommandPrefersOfficialWithinItsMarginAndFallsBackForEmptyLists) {
  Registry official, mirror;
  mirror.delay_ms = 10;
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->config = load_app_config("", "")->config;
  state->config.mirrors.npm_registries = {{"official", official.url(), ""},
                                          {"npmmirror", mirror.url(), ""}};
  // With no entries here, nodeDist falls back to the official address, which is chosen without a
  // probe: the two probes reported below are the npm registries.
  state->config.mirrors.node_dist = {};
  state->http = general_client();
  NullEventSink events;
  CommandContext ctx{state, events};
  CommandRegistry registry = build_command_registry();

  // About 90 ms behind the mirror's 10 ms, the official registry still wins; at 400 ms, about 390
  // ms behind, it loses.
  official.delay_ms = 100;
  auto near = registry.call("probe_mirrors", json::object(), ctx);
  ASSERT_EQ(near.kind, CallOutcome::Kind::ok) << near.message;
  EXPECT_EQ(near.value["npmRegistry"], (json{{"id", "official"}, {"url", official.url()}, {"downloadPage", ""}}));
  EXPECT_EQ(near.value["nodeDist"], (json{{"id", "official"},
                                          {"url", "https://nodejs.org/dist/"},
                                          {"downloadPage", "https://nodejs.org/en/download"}}));
  ASSERT_EQ(near.value["probes"].size(), 2u);
  std::vector<std::string> keys;
  for (auto& [key, _] : near.value["probes"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "url", "reachable", "latencyMs", "httpStatus", "error"}));
  EXPECT_EQ(near.value["probes"][1]["id"], "npmmirror");

  official.delay_ms = 400;
  auto far = registry.call("probe_mirrors", json::object(), ctx);
  EXPECT_EQ(far.value["npmRegistry"]["id"], "npmmirror");
}

TEST(NetMirror, ProbesEveryEntryAtOnceAndHonoursTheExcludedRegistry) {
  Registry official, mirror, node;
  for (auto* r : {&official, &mirror, &node}) r->delay_ms = 300;
  // The mirror is slower than the official registry, so only the exclusion can make it the choice.
  mirror.delay_ms = 350;
  Mirrors mirrors;
  mirrors.npm_registries = {{"official", official.url(), ""}, {"npmmirror", mirror.url(), ""}};
  mirrors.node_dist = {{"npmmirror", node.url(), "https://example.invalid/page"}};
  auto client = general_client();

  Registry::max_in_flight = 0;
  MirrorChoice avoiding = probe_mirrors(mirrors, *client, "official");
  // Three handlers are inside their delay together only if the requests overlap; probing one after
  // another would leave the maximum at 1.
  EXPECT_EQ(Registry::max_in_flight.load(), 3);
  EXPECT_EQ(avoiding.npm_registry.id, "npmmirror");
  EXPECT_EQ(avoiding.node_dist.url, node.url());
  ASSERT_EQ(avoiding.probes.size(), 3u);  // every entry is reported, the excluded one too
  EXPECT_EQ(avoiding.probes[0].url, official.url());
  EXPECT_EQ(avoiding.probes[2].url, node.url());

  for (auto* r : {&official, &mirror, &node}) r->delay_ms = 0;
  // A blank exclusion counts as none.
  EXPECT_EQ(probe_mirrors(mirrors, *client, "  ").npm_registry.id, "official");
  mirrors.npm_registries = {{"npmmirror", mirror.url(), ""}};
  // The exclusion gives way when it would leave no registry to choose.
  EXPECT_EQ(probe_mirrors(mirrors, *client, "npmmirror").npm_registry.id, "npmmirror");

  // Nothing reachable: the first entry in list order.
  mirrors.npm_registries = {{"first", "http://127.0.0.1:1/", ""}, {"second", "http://127.0.0.1:1/b", ""}};
  EXPECT_EQ(probe_mirrors(mirrors, *client, std::nullopt).npm_registry.id, "first");
}
