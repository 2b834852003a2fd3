// The browser bridge's files: the compressed copy made at build time, chosen by
// Accept-Encoding, and revalidation by digest.
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/sha.h>

#include <cstdio>
#include <thread>

#include "commands/registry.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_server.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::shell;

namespace {

const Asset& script_asset() {
  for (const auto& asset : embedded_assets())
    if (asset.path.ends_with(".js")) return asset;
  throw std::runtime_error("the interface has no script");
}

std::string sha256_prefix(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (unsigned char b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex.substr(0, 32);
}

// Files kept only as their brotli copy come back byte for byte: the digest was
// taken from the file itself at build time.
TEST(BridgeAssets, EveryFileMatchesItsBuildTimeDigest) {
  size_t packed = 0;
  for (const auto& asset : embedded_assets()) {
    EXPECT_EQ(sha256_prefix(asset_bytes(asset)), asset.digest) << asset.path;
    if (!asset.packed.empty()) ++packed;
  }
  EXPECT_GT(packed, 0u);  // the script is stored compressed only
}

TEST(BridgeAssets, EncodingFollowsAcceptEncoding) {
  const Asset& script = script_asset();
  const std::string path(script.path);
  const struct {
    const char* accept;
    const char* encoding;
    std::string stored;
  } cases[] = {
      {"gzip, deflate, br", "br", path + ".br"},
      {"br;q=1.0, gzip;q=0.8", "br", path + ".br"},
      {"gzip", "gzip", path + ".gz"},
      {"br;q=0, gzip", "gzip", path + ".gz"},
      {"BR", "", path},  // codings are matched as sent by browsers; unknown ones are ignored
      {"identity", "", path},
      {"", "", path},
  };
  for (const auto& c : cases) {
    EncodedAsset chosen = choose_encoding(script, c.accept);
    EXPECT_EQ(chosen.encoding, c.encoding) << c.accept;
    EXPECT_EQ(chosen.stored->path, c.stored) << c.accept;
  }
}

TEST(BridgeAssets, ServesStoredCopyOnceAndRevalidatesByDigest) {
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->env = box.env();
  CommandRegistry registry = build_command_registry();
  const std::string token = random_token();
  BridgeServer bridge(state, registry, token);
  const int port = bridge.bind(0);
  ASSERT_GT(port, 0);
  std::thread serving([&] { bridge.run(); });

  httplib::Client client("127.0.0.1", port);
  client.set_decompress(false);
  const Asset& script = script_asset();
  const Asset* brotli = find_asset(std::string(script.path) + ".br");
  ASSERT_NE(brotli, nullptr);
  const httplib::Headers headers = {{"X-Quillmarsh-Token", token}, {"Accept-Encoding", "gzip, br"}};

  auto first = client.Get(std::string(script.path), headers);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(first->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(first->body, brotli->bytes);  // sent as stored, not compressed again

  httplib::Headers again = headers;
  again.emplace("If-None-Match", first->get_header_value("ETag"));
  auto second = client.Get(std::string(script.path), again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 304);
  EXPECT_TRUE(second->body.empty());

  // A client that takes no compression gets the file as it is.
  auto plain = client.Get(std::string(script.path), {{"X-Quillmarsh-Token", token}, {"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, asset_bytes(script));
  EXPECT_EQ(sha256_prefix(plain->body), script.digest);

  // The page itself is never kept by the browser.
  auto page = client.Get("/", headers);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");

  bridge.stop();
  serving.join();
}

}  // namespace
