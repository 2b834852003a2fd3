// CC Switch releases against local HTTPS servers: a GitHub releases API with
// assets and digests, an intranet manifest, checksum files, and the bad inputs
// each of them can send. Nothing is written to the downloads folder by a lookup,
// and a corrupted file fails its digest and leaves nothing behind.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "core/text.hpp"
#include "install/sources.hpp"
#include "support/capture.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::install;
using qv::test::LocalServer;
using qv::test::Scheme;
namespace fs = std::filesystem;

namespace {

// Computes the expected digest with OpenSSL directly instead of the program's own hashing, so an
// error there would not cancel itself out. SHA-256 gives 32 bytes, hence 64 hex digits.
std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

const std::string kAppImage = "CC-Switch_3.6.0_amd64.AppImage";
const std::string kAppImageBytes = "an AppImage, or as good as one";

// One server plays the GitHub API, the intranet mirror and the file host. The handlers read the
// members at request time, so tests change them between lookups. accept is set when the API is
// asked and otherwise stays empty, which lets a test prove that it was not asked.
struct Releases {
  Releases() {
    auto& r = server.routes();
    r.Get("/repos/cc/releases/latest", [this](const httplib::Request& req, httplib::Response& res) {
      accept = req.get_header_value("Accept");
      api_version = req.get_header_value("X-GitHub-Api-Version");
      res.status = status;
      res.set_content(github, "application/json");
    });
    r.Get("/intranet/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest, "application/json");
    });
    r.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1].str();
      // 70,000 bytes is more than a lookup will read from a checksum file. The length is what
      // matters here, not the content.
      if (name == "big.sha256") {
        res.set_content(std::string(70'000, '#'), "text/plain");
      } else if (ascii_lower(name).ends_with(".sha256") || name.starts_with("SHA256SUMS")) {
        auto it = sums.find(name);
        if (it == sums.end()) res.status = 404;
        else res.set_content(it->second, "text/plain");
      } else {
        // One added byte changes the digest while the name and address stay the same, like a file
        // damaged on its way.
        res.set_content(corrupt ? kAppImageBytes + "!" : kAppImageBytes, "application/octet-stream");
      }
    });
    server.start();
  }

  std::string file(const std::string& name) { return server.url("/files/" + name); }
  json asset(const std::string& name, json digest = nullptr) {
    return {{"name", name}, {"browser_download_url", file(name)}, {"digest", digest}, {"size", 1}};
  }
  void set_github(const std::string& tag, const std::vector<json>& assets) {
    github = json{{"tag_name", tag}, {"name", "release"}, {"assets", assets}}.dump();
  }

  CcSwitchSpec spec() const {
    CcSwitchSpec s;
    // The blanks around the address are deliberate: each lookup built on this spec also checks
    // that a configured address is trimmed.
    s.releases_api = " " + server.url("/repos/cc/releases/latest") + " ";
    return s;
  }

  // HTTPS is needed because a download address with any other scheme is refused, and file() builds
  // the asset addresses from this server.
  LocalServer server{Scheme::https};
  std::string github, manifest, accept, api_version;
  std::map<std::string, std::string> sums;
  int status = 200;
  bool corrupt = false;
};

// A client that trusts the test servers. The path of the CA file must be in env before the client
// is created from it, and box comes first among the members because that file and the environment
// belong to it.
struct Client {
  Client() {
    env = box.env();
    env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
    http = *net::HttpClient::create(net::general_client_options(), env);
  }
  test::Sandbox box;
  Env env;
  std::shared_ptr<net::HttpClient> http;
};

}  // namespace

TEST(InstallSourcesIt, GithubReleaseWithDigestsAndChecksumFiles) {
  Releases rel;
  Client c;
  test::LogCapture log;
  const std::string digest = sha256_hex(kAppImageBytes);
  // The deb is listed ahead of the AppImage, so the choice for Linux does not simply fall on the
  // first file that would run there. The tag v3.6.0 is reported as 3.6.0.
  rel.set_github("v3.6.0", {rel.asset("CC-Switch_3.6.0_x64-setup.exe"), rel.asset("CC-Switch_3.6.0_amd64.deb"),
                            rel.asset(kAppImage, "sha256:" + digest)});
  auto release = fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64");
  ASSERT_TRUE(release) << release.error().message();
  EXPECT_EQ(to_json(*release), (json{{"target", "cc-switch"},
                                     {"version", "3.6.0"},
                                     {"assetName", kAppImage},
                                     {"downloadUrl", rel.file(kAppImage)},
                                     {"sha256", digest},
                                     {"source", "github"},
                                     {"requiresAdmin", false}}));
  EXPECT_EQ(rel.accept, "application/vnd.github+json");
  EXPECT_EQ(rel.api_version, "2022-11-28");
  EXPECT_TRUE(log.has("cc-switch release 3.6.0 from github: asset " + kAppImage + " (sha256 known)"));

  // A digest in another algorithm is ignored: the asset's own .sha256 file is read
  // first (an unreadable one is passed over), then the SHA256SUMS listing.
  rel.set_github("v3.6.1", {rel.asset(kAppImage, "sha512:" + std::string(128, 'a')),
                            rel.asset("SHA256SUMS.txt"), rel.asset("big.sha256"),
                            {{"name", kAppImage + ".sha256"}, {"browser_download_url", rel.file("big.sha256")},
                             {"digest", nullptr}},
                            rel.asset(kAppImage + ".SHA256")});
  // The two files give different digests, c and D, so the result tells which one was used. The
  // asset's own .sha256 leads to the oversized file and is passed over, then .SHA256 gives D,
  // returned in lower case. SHA256SUMS.txt stands earlier in the list but would be read last.
  rel.sums["SHA256SUMS.txt"] = std::string(64, 'c') + "  " + kAppImage + "\n";
  rel.sums[kAppImage + ".SHA256"] = std::string(64, 'D') + " *" + kAppImage + "\n";
  release = fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->sha256, std::string(64, 'd'));
  EXPECT_TRUE(log.has("cannot read checksum asset " + kAppImage + ".sha256: invalid input: checksum file too large"));

  // Checksum files that do not list the asset: offered without a digest.
  rel.sums.clear();
  rel.sums["SHA256SUMS.txt"] = std::string(64, 'c') + "  other.AppImage\n";
  rel.set_github("v3.6.2", {rel.asset(kAppImage), rel.asset("SHA256SUMS.txt")});
  release = fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->sha256, std::nullopt);
  EXPECT_TRUE(log.has("checksum asset SHA256SUMS.txt does not list " + kAppImage));
}

TEST(InstallSourcesIt, IntranetManifestWithoutFallback) {
  Releases rel;
  Client c;
  // The manifest uses other keys than GitHub, url and sha256 in place of browser_download_url and
  // digest. Its digest may carry the algorithm prefix in upper case, and both the prefix and the
  // case are normalised away.
  rel.manifest = json{{"version", "v3.7.0"},
                      {"assets",
                       {{{"name", kAppImage}, {"url", rel.file(kAppImage)}, {"sha256", "SHA256:" + std::string(64, 'E')}},
                        {{"name", "CC-Switch_x64.msi"}, {"url", rel.file("CC-Switch_x64.msi")}, {"sha256", nullptr}}}}}
                     .dump();
  CcSwitchSpec spec = rel.spec();
  // Trailing slashes are dropped before latest.json is appended; the server answers at
  // /intranet/latest.json and has no route for a doubled slash.
  spec.intranet_mirror = rel.server.url("/intranet///");
  auto release = fetch_cc_switch_release(spec, *c.http, Platform::windows, "x86_64");
  ASSERT_TRUE(release) << release.error().message();
  EXPECT_EQ(release->asset_name, "CC-Switch_x64.msi");
  EXPECT_EQ(release->source, "intranet");
  EXPECT_EQ(release->version, "3.7.0");
  // amd64 is accepted as another name for x86_64 and leads to the same AppImage.
  release = fetch_cc_switch_release(spec, *c.http, Platform::linux, "amd64");
  EXPECT_EQ(release->sha256, std::string(64, 'e'));

  // An unreachable manifest fails; GitHub is never asked.
  spec.intranet_mirror = "https://127.0.0.1:1/mirror";
  auto failed = fetch_cc_switch_release(spec, *c.http, Platform::linux, "x86_64");
  EXPECT_EQ(failed.error().kind, ErrorKind::network);
  // The GitHub handler stores the Accept header it receives, so an empty value after all the
  // lookups in this test means no request reached it.
  EXPECT_TRUE(rel.accept.empty());

  spec.intranet_mirror = "";
  // An address made of blanks alone is empty after trimming, so the lookup ends with the name of
  // the setting to fill in.
  spec.releases_api = "  ";
  EXPECT_EQ(fetch_cc_switch_release(spec, *c.http, Platform::linux, "x86_64").error().text,
            "ccSwitch.releasesApi is empty");
}

TEST(InstallSourcesIt, BadReleaseLists) {
  Releases rel;
  Client c;
  const std::string none = "no CC Switch installer for Linux/x86_64 in github 3.6.0";
  // The installer is listed but dropped: the reason is told, not "none".
  auto refused = [](const std::string& why) {
    return "the CC Switch installer for Linux/x86_64 in github 3.6.0 was refused: " + why;
  };
  const std::string separators = refused("unsafe file name (path separators are not allowed)");
  const std::string not_https = refused("download address is not an absolute https URL");
  auto with_assets = [&](json assets) { return json{{"tag_name", "v3.6.0"}, {"assets", assets}}.dump(); };
  auto named = [&](const std::string& name, const std::string& url) {
    return json{{"name", name}, {"browser_download_url", url}, {"digest", nullptr}};
  };
  // The bad names and addresses each come as the sole asset, so the refusal reason is theirs. For
  // the plain-http row the first five characters, "https", are replaced by "http", leaving host
  // and port intact. The oversize row is ten bytes over the limit and is reported as too large,
  // not as the serde error that blanks would give a JSON parser.
  struct Case {
    std::string name, body;
    ErrorKind kind;
    std::string text;  // "" when only the kind is compared
  } cases[] = {
      {"not JSON", "<html>rate limited</html>", ErrorKind::serde, ""},
      {"empty body", "", ErrorKind::serde, ""},
      {"a list", "[]", ErrorKind::serde, ""},
      {"no assets", with_assets(json::array()), ErrorKind::unsupported, none},
      {"only other platforms", with_assets(json::array({named("CC-Switch_x64.msi", rel.file("a.msi"))})), ErrorKind::unsupported, none},
      {"slash in the name", with_assets(json::array({named("../CC-Switch.AppImage", rel.file("a"))})), ErrorKind::unsupported, separators},
      {"folder in the name", with_assets(json::array({named("bin/CC-Switch.AppImage", rel.file("a"))})), ErrorKind::unsupported, separators},
      {"backslash", with_assets(json::array({named("..\\CC-Switch.AppImage", rel.file("a"))})), ErrorKind::unsupported, separators},
      {"dot dot", with_assets(json::array({named("CC-Switch..AppImage", rel.file("a"))})), ErrorKind::unsupported,
       refused("unsafe file name (relative components are not allowed)")},
      {"drive", with_assets(json::array({named("C:CC-Switch.AppImage", rel.file("a"))})), ErrorKind::unsupported,
       refused("unsafe file name (forbidden characters)")},
      {"control", with_assets(json::array({named("CC-Switch\n.AppImage", rel.file("a"))})), ErrorKind::unsupported,
       refused("unsafe file name (forbidden characters)")},
      {"http address", with_assets(json::array({named(kAppImage, rel.server.url("/files/x").replace(0, 5, "http"))})),
       ErrorKind::unsupported, not_https},
      {"other scheme", with_assets(json::array({named(kAppImage, "file:///etc/passwd")})), ErrorKind::unsupported, not_https},
      {"relative address", with_assets(json::array({named(kAppImage, "/files/" + kAppImage)})), ErrorKind::unsupported, not_https},
      {"oversize", std::string(kReleaseListLimit + 10, ' '), ErrorKind::other,
       rel.server.url("/repos/cc/releases/latest") + ": response too large"},
  };
  for (const auto& c0 : cases) {
    rel.github = c0.body;
    auto r = fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64");
    ASSERT_FALSE(r) << c0.name;
    EXPECT_EQ(r.error().kind, c0.kind) << c0.name << ": " << r.error().message();
    // For the JSON errors the text comes from the parser, so rows without a text compare the kind
    // alone.
    if (!c0.text.empty()) {
      EXPECT_EQ(r.error().text, c0.text) << c0.name;
    }
  }
  // A bad asset next to a good one: the good one is chosen.
  rel.github = with_assets(json::array({named("../" + kAppImage, rel.file(kAppImage)), named(kAppImage, rel.file(kAppImage))}));
  // The bad entry comes first and has the same address as the good one. Dropping it must not end
  // the search or turn into an error.
  EXPECT_EQ(fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64")->asset_name, kAppImage);
  // The body is still the valid list that was just accepted, so the status alone makes this lookup
  // fail.
  rel.status = 404;
  EXPECT_EQ(fetch_cc_switch_release(rel.spec(), *c.http, Platform::linux, "x86_64").error().kind, ErrorKind::http);

  // An intranet manifest with a relative or plain-http address: the reason is told.
  rel.manifest = json{{"version", "3.6.0"}, {"assets", {{{"name", kAppImage}, {"url", "files/x"}, {"sha256", nullptr}}}}}
                     .dump();
  CcSwitchSpec spec = rel.spec();
  spec.intranet_mirror = rel.server.url("/intranet");
  EXPECT_EQ(fetch_cc_switch_release(spec, *c.http, Platform::linux, "x86_64").error().text,
            "the CC Switch installer for Linux/x86_64 in intranet 3.6.0 was refused: "
            "download address is not an absolute https URL");
  rel.manifest = json{{"version", "3.6.0"},
                      {"assets", {{{"name", kAppImage}, {"url", "http://mirror.example/x"}, {"sha256", nullptr}}}}}
                     .dump();
  EXPECT_EQ(fetch_cc_switch_release(spec, *c.http, Platform::linux, "x86_64").error().text,
            "the CC Switch installer for Linux/x86_64 in intranet 3.6.0 was refused: "
            "download address is not an absolute https URL");
}

TEST(InstallSourcesIt, CommandThenCorruptedDownloadLeavesNothing) {
  Releases rel;
  Client c;
  // The API publishes the digest of the intact bytes, so the later damage to the file does not
  // touch the value it is checked against.
  rel.set_github("v3.6.0", {rel.asset(kAppImage, "sha256:" + sha256_hex(kAppImageBytes))});
  auto state = std::make_shared<AppState>();
  state->config = load_app_config("", "")->config;
  state->config.cc_switch.releases_api = rel.server.url("/repos/cc/releases/latest");
  state->config.mirrors.node_dist = {{"official", rel.server.url("/"), ""}};
  state->config.mirrors.npm_registries = {{"official", rel.server.url("/"), ""}};
  state->env = c.env;
  state->paths.cache_dir = c.box.path("cache").string();
  state->http = c.http;
  NullEventSink events;
  CommandContext ctx{state, events};
  CommandRegistry commands = build_command_registry();

  // The command is given a target but no platform: it answers for the machine it runs on.
  // Expecting the AppImage here, and a refusal for codex-app below, ties this test to Linux.
  auto release = commands.call("fetch_installer_release", {{"target", "cc-switch"}}, ctx);
  ASSERT_EQ(release.kind, CallOutcome::Kind::ok) << release.value.dump();
  EXPECT_EQ(release.value["assetName"], kAppImage);
  auto codex_app = commands.call("fetch_installer_release", {{"target", "codex-app"}}, ctx);
  EXPECT_EQ(codex_app.value["message"], "not supported on this platform: the Codex desktop client ships for Windows and macOS only");

  // Switched on after the lookup. The download request then carries the digest from the release
  // answer, while the server sends one byte more than that digest covers.
  rel.corrupt = true;
  json request = {{"jobId", "j"},
                  {"url", release.value["downloadUrl"]},
                  {"fileName", release.value["assetName"]},
                  {"expectedSha256", release.value["sha256"]}};
  auto download = commands.call("download_file", {{"request", request}}, ctx);
  EXPECT_EQ(download.value["code"], "hash_mismatch");
  const fs::path downloads = c.box.path("cache/downloads");
  // is_empty throws when the folder does not exist, so this also shows that the download had got
  // as far as creating it. Neither the finished file nor a partial one may remain.
  EXPECT_TRUE(fs::is_empty(downloads));
}
