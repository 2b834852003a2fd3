// download_file through the command surface against local HTTPS servers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "core/text.hpp"
#include "net/download.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::LocalServer;
using qv::test::Scheme;
namespace fs = std::filesystem;

namespace {

// Events arrive on whichever thread runs the download while a test may poll from its own, so emit
// and count share one mutex.
class RecordingEvents : public EventSink {
 public:
  bool emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(event, payload);
    return true;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return events.size();
  }
  // Public so that tests can inspect payloads directly. Such reads take no lock and are valid only
  // once every download using this sink has returned; during a download, use count().
  std::vector<std::pair<std::string, json>> events;

 private:
  std::mutex mutex_;
};

// Hashes the whole string in one call. The buffer has room for the longest digest OpenSSL knows,
// and only the first `size` bytes, 32 for SHA-256, go into the hex text.
std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string upper(std::string s) {
  // The inner cast is needed because std::toupper is undefined for negative values, which a plain
  // char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Fills the string from a xorshift generator with a fixed seed, so the bytes look random but are
// the same on each run. A lost, repeated or swapped piece therefore changes the content. Two sizes
// share their beginning: the shorter payload is a prefix of the longer.
std::string payload_of_size(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Two servers, an application state and a command registry for one test. The route handlers
// capture `this`, so a fixture must stay where it was built and must not be copied or moved.
struct DownloadFixture {
  DownloadFixture() {
    auto& r = https.routes();
    r.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    r.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      // Sent without a Content-Length, so the client cannot know the total. The provider is called
      // again with the offset reached so far until it calls done().
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= body.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         // The body is 48 pieces of 65536 bytes plus 17, so the
                                         // last call sends only 17 bytes.
                                         size_t n = std::min<size_t>(65536, body.size() - offset);
                                         sink.write(body.data() + offset, n);
                                         return true;
                                       });
    });
    r.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(https.url("/file"));
    });
    r.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      // The plain server has a working /file with the same body, so a download that followed this
      // redirect would succeed. Only a check of the scheme can make it fail.
      res.set_redirect(http.url("/file"));
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Announces a terabyte and sends zeros.
    r.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(uint64_t{1} << 40, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) { return send_zeros(sink, offset); });
    });
    // No length at all, and zeros.
    r.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      // With no announced size, a limit can act only on the bytes as they arrive.
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t offset, httplib::DataSink& sink) { return send_zeros(sink, offset); });
    });
    // One piece, then silence until the test ends.
    r.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return send_zeros(sink, offset);
        // Waits at most 600 x 50 ms, that is 30 seconds, in short sleeps so that stop_serving is
        // noticed quickly. Returning false afterwards drops the connection.
        for (int i = 0; i < 600 && !stop_serving; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
    });
    r.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1048576 bytes but delivers 100000, so a client that ignored the announced length
      // would take the short body for a complete file.
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // hang up after the first piece
                                 std::string piece(100'000, 'x');
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });
    http.routes().Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    // The handlers above build their redirect targets when a request comes in, by which time both
    // servers have been started.
    https.start();
    http.start();

    state->config = load_app_config("", "")->config;
    state->env = box.env();
    // Has to come before the client is created below, because the client takes its trusted roots
    // from this environment. Without the variable, requests to the https server would fail on its
    // certificate.
    state->env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
    state->paths.cache_dir = box.path("cache").string();
    state->http = *net::HttpClient::create(net::general_client_options(), state->env);
  }

  // Sends the request through the registry, as a caller of the command would, and always under the
  // job id "job-1". A test that needs another id or a "kind" builds its own request.
  CallOutcome download(const std::string& url, const std::string& file_name,
                       json expected = nullptr) {
    json request = {{"jobId", "job-1"}, {"url", url}, {"fileName", file_name}};
    // Tells an absent key from an explicit null. With a null `expected` the key is left out,
    // unless expected_present is set, and then it is sent as null. Any other value is always sent.
    if (!expected.is_null() || expected_present) request["expectedSha256"] = expected;
    CommandContext ctx{state, events};
    return registry.call("download_file", {{"request", request}}, ctx);
  }

  // Zeros in 64 KiB pieces, until the test ends or 64 MiB went out (so a
  // download that ignores its limit ends too, and the test fails rather than hangs).
  bool send_zeros(httplib::DataSink& sink, size_t offset) {
    static const std::string zeros(64 * 1024, '\0');
    // The cap is reached after 1024 pieces. done() then ends the body in the regular way, so a
    // chunked download that ignored its limit would finish and be reported as a success.
    if (offset >= (64u << 20)) {
      sink.done();
      return true;
    }
    // False ends the response, either because the fixture is going away or because the client has
    // closed the connection and the write failed.
    return !stop_serving && sink.write(zeros.data(), zeros.size());
  }
  // A destructor's body runs before its members are destroyed, so handlers still sleeping or
  // sending see the flag while both servers exist. Otherwise /stalls could keep one busy for up to
  // 30 seconds.
  ~DownloadFixture() { stop_serving = true; }

  fs::path downloads() const { return box.path("cache/downloads"); }
  // Lists everything in the folder, partial files included, so an empty result means that nothing
  // at all was left. A folder that was never created also counts as empty.
  std::vector<std::string> downloaded_names() const {
    std::vector<std::string> names;
    if (fs::exists(downloads()))
      for (const auto& e : fs::directory_iterator(downloads())) names.push_back(e.path().filename());
    return names;
  }

  test::Sandbox box;
  // The odd 17 bytes keep the size from being a multiple of the piece sizes, so a short last piece
  // is exercised too. Must be declared before `digest`, which is computed from it during
  // construction.
  std::string body = payload_of_size(3 * 1024 * 1024 + 17);
  std::string digest = sha256_hex(body);
  LocalServer https{Scheme::https};
  LocalServer http;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  RecordingEvents events;
  CommandRegistry registry = build_command_registry();
  // Set by a test that wants "expectedSha256" in the request even when its value is null.
  bool expected_present = false;
  // Atomic because the test's thread sets it while server threads read it.
  std::atomic<bool> stop_serving{false};
};

}  // namespace

TEST(NetDownload, StreamsToTheDownloadsFolderVerifiesAndThrottlesProgress) {
  DownloadFixture f;
  auto started = std::chrono::steady_clock::now();
  // One call covers several leniencies: the redirect stays on https and is followed, the blanks
  // around the name are trimmed, and the digest is accepted with an upper-case prefix and
  // upper-case digits.
  auto out = f.download(f.https.url("/moved"), "  node.msi  ", "SHA256:" + upper(f.digest));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(out.kind, CallOutcome::Kind::ok) << out.value.dump() << out.message;

  const std::string path = (f.downloads() / "node.msi").string();
  // Compares the whole object, so a new field in the result makes this fail. The digest comes back
  // without the prefix and in the spelling of sha256_hex, not in the one requested.
  EXPECT_EQ(out.value, (json{{"path", path}, {"bytes", f.body.size()}, {"sha256", f.digest},
                             {"verified", true}}));
  EXPECT_EQ(test::read_file(path), f.body);
  EXPECT_EQ(f.downloaded_names(), std::vector<std::string>{"node.msi"});

  auto& events = f.events.events;
  ASSERT_GE(events.size(), 2u);
  // The first event is sent before any byte is counted and already has the total, taken from the
  // length in the response head.
  EXPECT_EQ(events.front().second, (json{{"jobId", "job-1"}, {"downloaded", 0}, {"total", f.body.size()}}));
  EXPECT_EQ(events.back().second["downloaded"], f.body.size());
  uint64_t previous = 0;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "download://progress");
    EXPECT_EQ(payload["total"], f.body.size());
    // Equal values are allowed, since the closing event may repeat the count of the one before it.
    EXPECT_GE(payload["downloaded"].get<uint64_t>(), previous);
    previous = payload["downloaded"];
  }
  // At most one event per 256 KiB or per 100 ms, plus the first and the last.
  auto periods = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100 + 1;
  // The body gives 3145745 / 262144 = 12 size steps. If the call took 350 ms, periods is 3 + 1 = 4
  // and the bound is 12 + 4 + 2 = 18. The time covers the whole call, redirect included, so it can
  // only loosen the bound.
  EXPECT_LE(events.size(), f.body.size() / 262144 + periods + 2);
}

TEST(NetDownload, UnknownLengthNoExpectedDigestAndReplacingAnOldFile) {
  DownloadFixture f;
  // 200 characters but 250 bytes: the limit counts characters.
  std::string name;
  // Each round adds one two-byte UTF-8 character. The finished name is only 5 bytes short of the
  // 255 that common Linux file systems allow, which leaves little room for a longer temporary name
  // derived from it.
  for (int i = 0; i < 50; ++i) name += "\xC3\xA9";
  name += std::string(150, 'a');
  f.box.write("cache/downloads/" + name, "old content");

  // Null and blank text both mean that no digest was given. The file is still hashed, but
  // "verified" is null rather than false. The second round also replaces the file that the first
  // one wrote.
  for (json expected : {json(nullptr), json("   ")}) {
    // Without this the null round would leave the key out and test a different request.
    f.expected_present = true;
    f.events.events.clear();
    auto out = f.download(f.https.url("/chunked"), name, expected);
    ASSERT_EQ(out.kind, CallOutcome::Kind::ok) << out.value.dump() << out.message;
    EXPECT_TRUE(out.value["verified"].is_null());
    EXPECT_EQ(out.value["sha256"], f.digest);
    EXPECT_EQ(test::read_file(f.downloads() / name), f.body);
    ASSERT_FALSE(f.events.events.empty());
    for (const auto& [_, payload] : f.events.events) EXPECT_TRUE(payload["total"].is_null());
    EXPECT_EQ(f.events.events.back().second["downloaded"], f.body.size());
  }
  // One entry after two downloads over an old file: each replaced it under the same name and left
  // no partial file beside it.
  EXPECT_EQ(f.downloaded_names().size(), 1u);
}

TEST(NetDownload, FailuresAfterTheRequestLeaveNoFileBehind) {
  DownloadFixture f;
  // Has the length of a SHA-256 in hex, so the failure is a mismatch found after the download and
  // not a complaint about the format.
  const std::string wrong(64, '0');
  struct Case {
    std::string path;
    json expected;
    json error;
  };
  // The last case shows the order of the steps. "Sha256:" is not recognised as a prefix and stays,
  // then the whole text is lower-cased, as the message shows. Lower-casing first would have made
  // the prefix match and the download succeed.
  const Case cases[] = {
      {"/missing", nullptr,
       {{"code", "http"}, {"message", "http 404 from " + f.https.url("/missing")},
        {"params", {{"status", "404"}, {"url", f.https.url("/missing")}}}}},
      {"/to-http", nullptr,
       {{"code", "invalid_input"},
        {"message", "invalid input: download was redirected to a non-https URL"},
        {"params", json::object()}}},
      {"/file", wrong,
       {{"code", "hash_mismatch"},
        {"message", "hash mismatch: expected " + wrong + ", got " + f.digest},
        {"params", json::object()}}},
      {"/file", "Sha256:" + f.digest,  // a mixed-case prefix is not a prefix
       {{"code", "hash_mismatch"},
        {"message", "hash mismatch: expected sha256:" + f.digest + ", got " + f.digest},
        {"params", json::object()}}},
  };
  for (const auto& c : cases) {
    auto out = f.download(f.https.url(c.path), "setup.exe", c.expected);
    EXPECT_EQ(out.kind, CallOutcome::Kind::failed) << c.path;
    EXPECT_EQ(out.value, c.error) << c.path;
    // Checked after each case, because all of them use the same file name and a later download
    // could hide what an earlier one left.
    EXPECT_TRUE(f.downloaded_names().empty()) << c.path;
  }
  EXPECT_EQ(f.http.hits(), 0);  // the plain-http hop was never requested

  // Kept out of the table because the end of the message comes from the transport layer. Only its
  // fixed beginning is compared: rfind with position 0 matches at the start of the text or not at
  // all.
  auto cut = f.download(f.https.url("/cut"), "setup.exe");
  EXPECT_EQ(cut.value["code"], "network");
  EXPECT_EQ(cut.value["message"].get<std::string>().rfind("network error: body: ", 0), 0u)
      << cut.value.dump();
  EXPECT_TRUE(f.downloaded_names().empty());
}

TEST(NetDownload, RefusedBeforeAnyNetworkAccess) {
  DownloadFixture f;
  const std::string https_url = f.https.url("/file");
  // Cutting off the five letters of "https" lets the cases put another scheme before the same
  // address.
  const std::string https_rest = https_url.substr(5);  // "://127.0.0.1:PORT/file"
  struct Case {
    std::string url, file_name, message;
  };
  // Each entry has one fault, so the message names the rule that refused it. The scheme is
  // compared with its case, and a leading blank in the URL is not trimmed, unlike one in a file
  // name. Two dots are refused anywhere in a name, and 201 characters is one over the limit.
  const Case cases[] = {
      {"http" + https_rest, "a.exe", "downloads must use https"},
      {"HTTPS" + https_rest, "a.exe", "downloads must use https"},
      {" " + https_url, "a.exe", "downloads must use https"},
      {"https://", "a.exe", "downloads must use https"},
      {https_url, "", "invalid file name: empty"},
      {https_url, "   ", "invalid file name: empty"},
      {https_url, std::string(201, 'a'), "invalid file name: too long"},
      {https_url, "dir/a.exe", "invalid file name: path separators are not allowed"},
      {https_url, "dir\\a.exe", "invalid file name: path separators are not allowed"},
      {https_url, "..", "invalid file name: relative components are not allowed"},
      {https_url, "setup..exe", "invalid file name: relative components are not allowed"},
      {https_url, "setup?.exe", "invalid file name: forbidden characters"},
  };
  for (const auto& c : cases) {
    auto out = f.download(c.url, c.file_name);
    EXPECT_EQ(out.value["code"], "invalid_input") << c.url << " " << c.file_name;
    EXPECT_EQ(out.value["message"], "invalid input: " + c.message) << c.url << " " << c.file_name;
  }
  // The hit counters cover all the cases above, so a single request sent before its arguments were
  // checked would show here.
  EXPECT_EQ(f.https.hits() + f.http.hits(), 0);
  EXPECT_TRUE(f.events.events.empty());
  EXPECT_TRUE(f.downloaded_names().empty());

  f.state->paths.cache_dir = "";
  auto no_cache = f.download(https_url, "a.exe");
  EXPECT_EQ(no_cache.value["code"], "other");
  EXPECT_EQ(no_cache.value["message"].get<std::string>().rfind("app cache dir: ", 0), 0u);

  CommandContext ctx{f.state, f.events};
  // A missing field is found while the arguments are read, so the outcome is `rejected` with plain
  // text in `message`. A command that ran and failed is `failed` and has a JSON error in `value`.
  auto malformed = f.registry.call(
      "download_file", {{"request", {{"jobId", "j"}, {"url", https_url}}}}, ctx);
  EXPECT_EQ(malformed.kind, CallOutcome::Kind::rejected);
  EXPECT_NE(malformed.message.find("fileName"), std::string::npos) << malformed.message;
}

TEST(NetDownload, TwoDownloadsOfTheSameFileAtOnceNeverMixTheirBytes) {
  DownloadFixture f;
  // Two different bodies, sent slowly in pieces so that the downloads overlap.
  const std::string bodies[2] = {payload_of_size(640 * 1024), std::string(640 * 1024, 'z')};
  // The handlers capture n by value because they run after the loop variable is gone. `bodies` is
  // captured by reference, which holds because both downloads are joined before the test returns.
  for (int n = 0; n < 2; ++n)
    f.https.routes().Get("/slow/" + std::to_string(n), [&, n](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&, n](size_t offset, httplib::DataSink& sink) {
        if (offset >= bodies[n].size()) {
          sink.done();
          return true;
        }
        // Ten pieces with 5 ms before each make a transfer last at least 50 ms, long enough for
        // the two threads to overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Always sends a full 64 KiB, which is correct only while both bodies are a multiple of
        // that size. Another length would read past the end of the string.
        sink.write(bodies[n].data() + offset, 64 * 1024);
        return true;
      });
    });
  // Each thread writes its own variable, and both are read only after the joins, so no lock is
  // needed.
  CallOutcome first, second;
  std::thread a([&] { first = f.download(f.https.url("/slow/0"), "node.msi", sha256_hex(bodies[0])); });
  std::thread b([&] { second = f.download(f.https.url("/slow/1"), "node.msi", sha256_hex(bodies[1])); });
  a.join();
  b.join();
  ASSERT_EQ(first.kind, CallOutcome::Kind::ok) << first.value.dump();
  ASSERT_EQ(second.kind, CallOutcome::Kind::ok) << second.value.dump();
  // Whichever finished last left its whole file: never a mixture of the two.
  std::string on_disk = test::read_file(f.downloads() / "node.msi");
  // Compared inside EXPECT_TRUE so that a failure prints the size and not two bodies of 640 KiB.
  EXPECT_TRUE(on_disk == bodies[0] || on_disk == bodies[1]) << "a mixed file of " << on_disk.size() << " bytes";
  EXPECT_EQ(f.downloaded_names(), std::vector<std::string>{"node.msi"});
}

TEST(NetDownload, AnotherDownloadCannotWriteIntoAPartialFile) {
  DownloadFixture f;
  std::atomic<bool> second_done{false};
  // The first download's body arrives in pieces until the second download was tried.
  f.https.routes().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= f.body.size()) {
        sink.done();
        return true;
      }
      // The first piece goes out at once, which lets the partial file appear. After that the
      // provider returns true without writing and is called again at the same offset. The flag is
      // read anew after the sleep, so the body resumes as soon as it is set.
      if (offset > 0 && !second_done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (offset > 0 && !second_done) return true;
      sink.write(f.body.data() + offset, std::min<size_t>(65536, f.body.size() - offset));
      return true;
    });
  });
  CallOutcome first;
  std::thread a([&] { first = f.download(f.https.url("/held"), "node.msi", f.digest); });
  while (f.downloaded_names().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Whatever the partial file is called, no requested name can be it.
  std::vector<CallOutcome> others;
  // The range is evaluated once, so this walks a snapshot of the folder and asks for a download
  // under the partial file's own name.
  for (const auto& name : f.downloaded_names())
    others.push_back(f.download(f.https.url("/file"), name, nullptr));
  others.push_back(f.download(f.https.url("/file"), "node.msi.part", nullptr));
  // Has to precede the join: the server holds back the rest of the body until this is set. The
  // assertions wait until after the join, because leaving the test with a joinable thread would
  // terminate the process.
  second_done = true;
  a.join();
  for (const auto& other : others) {
    ASSERT_EQ(other.kind, CallOutcome::Kind::failed) << other.value.dump();
    EXPECT_EQ(other.value["code"], "invalid_input") << other.value.dump();
  }
  ASSERT_EQ(first.kind, CallOutcome::Kind::ok) << first.value.dump();
  EXPECT_EQ(first.value["verified"], true);
  EXPECT_EQ(test::read_file(f.downloads() / "node.msi"), f.body);
  EXPECT_EQ(f.downloaded_names(), std::vector<std::string>{"node.msi"});
}

// A server that announces or sends more than the kind's limit is cut off at
// once, and nothing is left behind.
TEST(NetDownload, SizeLimitsHoldWhateverTheServerAnnounces) {
  DownloadFixture f;
  f.state->config.downloads.node_max_bytes = 1 << 20;
  // The fixture's own helper sends no "kind", and the kind decides which limit applies.
  auto download = [&](const std::string& path, json kind) {
    json request = {{"jobId", "job-1"}, {"url", f.https.url(path)}, {"fileName", "node.msi"}, {"kind", kind}};
    CommandContext ctx{f.state, f.events};
    return f.registry.call("download_file", {{"request", request}}, ctx);
  };
  for (const char* path : {"/huge", "/endless"}) {
    // Events pile up over the downloads of this test, so the count is compared with its value
    // before the call and not with zero.
    const size_t events_before = f.events.count();
    auto out = download(path, "node");
    ASSERT_EQ(out.kind, CallOutcome::Kind::failed) << path;
    // Both paths end in the same message, though /huge is refused by its announced size and
    // /endless only once its bytes pass 1 MiB.
    EXPECT_EQ(out.value["message"], "invalid input: download is larger than the 1 MiB allowed") << path;
    EXPECT_TRUE(f.downloaded_names().empty()) << path;
    // An announced size over the limit is refused from the head: not a byte is written.
    if (std::string(path) == "/huge") {
      EXPECT_EQ(f.events.count(), events_before) << "progress reported for a refused download";
    }
  }
  // Within the limit, and another kind's larger limit.
  f.state->config.downloads.node_max_bytes = 4 << 20;
  // The body of 3 MiB and 17 bytes fits under 4 MiB.
  EXPECT_EQ(download("/file", "node").kind, CallOutcome::Kind::ok);
  // Back to a limit the body exceeds, so the success of the other kind proves that it is not
  // measured by node's limit.
  f.state->config.downloads.node_max_bytes = 1 << 20;
  EXPECT_EQ(download("/file", "codex-app").kind, CallOutcome::Kind::ok);
  // A kind the program does not know: the arguments are refused.
  auto unknown = download("/file", "anything");
  EXPECT_EQ(unknown.kind, CallOutcome::Kind::rejected);
  EXPECT_NE(unknown.message.find("kind"), std::string::npos) << unknown.message;
}

// The disk keeps its reserve: refused before writing when the announced size
// does not fit, and stopped while writing when the free space runs out.
TEST(NetDownload, FreeSpaceIsCheckedBeforeAndWhileWriting) {
  DownloadFixture f;
  // Calls the download function directly, because the replaceable free-space query belongs to its
  // context and is not an argument of the command.
  net::DownloadContext context;
  context.cache_dir = f.box.path("cache").string();
  context.env = f.state->env;
  context.shared_client = f.state->http;
  std::atomic<int> asked{0};
  context.free_space = [&](const std::string& dir) -> std::optional<uint64_t> {
    EXPECT_EQ(dir, f.downloads().string());
    ++asked;
    // The file needs 3 MiB and 17 bytes on top of the reserve, so it is 1 MiB and 17 bytes too
    // large and is refused by its announced size.
    return net::kFreeSpaceReserve + (2 << 20);  // room for 2 MiB more
  };
  auto too_big = net::download_file({"job-1", f.https.url("/file"), "a.bin", std::nullopt, std::nullopt}, context);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, ErrorKind::io);
  EXPECT_NE(too_big.error().text.find("not enough free disk space"), std::string::npos) << too_big.error().text;

  // Unknown length: plenty at first, then the disk fills.
  context.free_space = [&](const std::string&) -> std::optional<uint64_t> {
    // The counter is not reset, so queries from the first part count towards the 2. If that part
    // asked once, this download sees a terabyte on its first query and one byte less than the
    // reserve on the next.
    return ++asked > 2 ? net::kFreeSpaceReserve - 1 : uint64_t{1} << 40;
  };
  auto filled = net::download_file({"job-1", f.https.url("/endless"), "b.bin", std::nullopt, std::nullopt}, context);
  ASSERT_FALSE(filled);
  EXPECT_NE(filled.error().text.find("not enough free disk space"), std::string::npos) << filled.error().text;
  EXPECT_TRUE(f.downloaded_names().empty());
}

// cancel_install stops a running download by its job id, even while the
// server is silent, and the partial file goes.
TEST(NetDownload, CancelledByItsJobIdEvenWhileTheServerIsSilent) {
  DownloadFixture f;
  CallOutcome outcome;
  // The call blocks until the download ends, so it needs its own thread for the cancellation to
  // come from this one.
  std::thread running([&] {
    json request = {{"jobId", "dl-7"}, {"url", f.https.url("/stalls")}, {"fileName", "slow.bin"}};
    CommandContext ctx{f.state, f.events};
    outcome = f.registry.call("download_file", {{"request", request}}, ctx);
  });
  // The partial file is open (its first progress event): the download is under way, and then
  // waits on the server, which sent one piece.
  while (f.events.count() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CommandContext ctx{f.state, f.events};
  EXPECT_EQ(f.registry.call("cancel_install", {{"jobId", "dl-7"}}, ctx).kind, CallOutcome::Kind::ok);
  const auto asked = std::chrono::steady_clock::now();
  running.join();
  // The server stays silent for up to 30 seconds before it hangs up, so ending within 10 shows
  // that the cancellation itself stopped the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "waited for the silence time-out";
  ASSERT_EQ(outcome.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(outcome.value["code"], "other");
  EXPECT_EQ(outcome.value["message"], "download cancelled");
  EXPECT_TRUE(f.downloaded_names().empty());
  // Over and done: its id is unknown again.
  EXPECT_EQ(f.registry.call("cancel_install", {{"jobId", "dl-7"}}, ctx).value["code"], "job_not_found");
}
