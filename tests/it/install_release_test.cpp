// The Node.js release lookup against a local distribution mirror, and the
// release command's refusals.
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "install/release.hpp"
#include "net/http_client.hpp"
#include "support/capture.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::install;
using qv::test::LocalServer;

namespace {

// A small distribution site. The handlers capture this and read the members at request time, so a
// test can change the index, its status or the checksum list between two lookups without
// restarting the server.
struct Mirror {
  Mirror() {
    server.routes().Get("/dist/index.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = index_status;
      res.set_content(index, "application/json");
    });
    // For /dist/v22.10.0/SHASUMS256.txt the captured group is v22.10.0, so the listing names files
    // of whichever release is asked for. The pkg line has an upper-case digest and the star that
    // marks binary mode; a lookup must cope with both and must not take the tar.gz line above it.
    server.routes().Get(R"(/dist/(v[\d.]+)/SHASUMS256.txt)", [this](const httplib::Request& req, httplib::Response& res) {
      if (!sums_present) {
        res.status = 404;
        return;
      }
      res.set_content(std::string(64, 'A') + "  node-" + req.matches[1].str() + ".tar.gz\n" + std::string(64, 'B') +
                          " *node-" + req.matches[1].str() + ".pkg\n",
                      "text/plain");
    });
    server.start();
  }
  LocalServer server;
  // The order is a trap: v23.1.0 is newest but not LTS, and v22.9.0 stands before v22.10.0. Taking
  // the first LTS entry, or comparing versions as text, would pick v22.9.0; comparing numbers
  // gives 10 > 9.
  std::string index = R"([{"version":"v23.1.0","lts":false},{"version":"v22.9.0","lts":"Jod"},)"
                      R"({"version":"v22.10.0","lts":"Jod","files":[]},{"version":"v20.18.1","lts":"Iron"}])";
  int index_status = 200;
  bool sums_present = true;
};

std::shared_ptr<net::HttpClient> client() {
  return *net::HttpClient::create(net::general_client_options(), test::Sandbox().env());
}

}  // namespace

TEST(InstallRelease, NewestLtsWithItsDigest) {
  Mirror mirror;
  test::LogCapture log;
  // The extra slashes at the end of the mirror address must not reach the download address, which
  // is expected with a single one. The digest comes back in lower case though it was served in
  // upper case.
  auto release = fetch_node_release({"npmmirror", mirror.server.url("/dist///"), ""}, *client(), Platform::macos, "aarch64");
  ASSERT_TRUE(release) << release.error().message();
  const json expected = {{"target", "node"},
                         {"version", "v22.10.0"},
                         {"assetName", "node-v22.10.0.pkg"},
                         {"downloadUrl", mirror.server.url("/dist/v22.10.0/node-v22.10.0.pkg")},
                         {"sha256", std::string(64, 'b')},
                         {"source", "npmmirror"},
                         {"requiresAdmin", true}};
  EXPECT_EQ(to_json(*release), expected);
  EXPECT_TRUE(log.has("node lts v22.10.0 from npmmirror: node-v22.10.0.pkg (sha256 known)"));

  // Without a checksum list the release is still offered, without a digest.
  mirror.sums_present = false;
  release = fetch_node_release({"official", mirror.server.url("/dist"), ""}, *client(), Platform::windows, "x86_64");
  ASSERT_TRUE(release);
  // The Windows name carries the cpu, with x86_64 written as x64, while the macOS pkg above has
  // none.
  EXPECT_EQ(release->asset_name, "node-v22.10.0-x64.msi");
  EXPECT_EQ(release->sha256, std::nullopt);
  EXPECT_TRUE(log.has("SHASUMS256.txt unavailable from " + mirror.server.url("/dist/v22.10.0/SHASUMS256.txt")));
}

TEST(InstallRelease, Failures) {
  Mirror mirror;
  auto fetch = [&] { return fetch_node_release({"official", mirror.server.url("/dist/"), ""}, *client(), Platform::macos, "x86_64"); };

  mirror.index = R"([{"version":"v23.1.0","lts":false}])";
  EXPECT_EQ(fetch().error().text, mirror.server.url("/dist/index.json") + ": no LTS release listed");
  // Valid JSON of the wrong shape is a serde error: here an object in place of the list, next an
  // entry without its lts member. A well-formed list without an LTS release, as above, gets a
  // message of its own.
  mirror.index = R"({"version":"v23.1.0"})";
  EXPECT_EQ(fetch().error().kind, ErrorKind::serde);
  mirror.index = R"([{"version":"v23.1.0"}])";
  EXPECT_EQ(fetch().error().kind, ErrorKind::serde);
  // The byte 0xff can never occur in UTF-8. Such a body is reported as other, not as the serde
  // error a malformed list gets.
  mirror.index = "[\"\xff\"]";
  EXPECT_EQ(fetch().error().kind, ErrorKind::other);
  // The body is still the bad one from before, so the kind http shows that the status is judged
  // ahead of the content.
  mirror.index_status = 503;
  EXPECT_EQ(fetch().error().kind, ErrorKind::http);

  // Blanks and slashes are trimmed from the address, which leaves nothing of " / ", so the lookup
  // ends with a message about the setting.
  auto empty = fetch_node_release({"official", " / ", ""}, *client(), Platform::macos, "x86_64");
  EXPECT_EQ(empty.error().text, "node dist mirror url is empty");
  // The status has to be good again, or the 503 would be reported instead of the size. The body is
  // five bytes long, over the limit of three passed here.
  mirror.index_status = 200;
  EXPECT_EQ(fetch_text(*client(), mirror.server.url("/dist/index.json"), 3).error().text,
            mirror.server.url("/dist/index.json") + ": response too large");
}

TEST(InstallRelease, Command) {
  Mirror mirror;
  auto state = std::make_shared<AppState>();
  state->config = load_app_config("", "")->config;
  state->config.mirrors.node_dist = {{"official", mirror.server.url("/dist/"), ""}};
  state->config.mirrors.npm_registries = {{"official", mirror.server.url("/"), ""}};
  state->http = client();
  NullEventSink events;
  CommandContext ctx{state, events};
  CommandRegistry commands = build_command_registry();

  // codex is a known target, so the call runs and fails with a reason. vim below is no target at
  // all, and the call is rejected instead of failed.
  auto npm = commands.call("fetch_installer_release", {{"target", "codex"}}, ctx);
  EXPECT_EQ(npm.value["code"], "invalid_input");
  EXPECT_EQ(npm.value["message"], "invalid input: npm packages are installed by command, not downloaded");
  auto node = commands.call("fetch_installer_release", {{"target", "node"}}, ctx);
  EXPECT_EQ(node.value["code"], "unsupported");  // Linux has no Node.js installer file
  EXPECT_EQ(commands.call("fetch_installer_release", {{"target", "vim"}}, ctx).kind, CallOutcome::Kind::rejected);
}
