// download_file of a 512 MiB file from a local HTTPS server, digest checked,
// against `curl -s -o FILE URL && sha256sum FILE` in the same run, and the
// peak memory of the downloading process (the body must be streamed).
// Run: build/bench/quillmarsh_bench --benchmark_filter=Net
//
// The installer cards' download: the `download_file` command with its progress
// events, 256 MiB, five runs alternating with `curl -o` + `sha256sum`, the ratio
// of the medians. Run: build/bench/quillmarsh_bench --benchmark_filter=Installer
#include <benchmark/benchmark.h>

#include "core/text.hpp"
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstring>
#include <fstream>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "net/download.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

namespace {

constexpr size_t kFileBytes = size_t{512} << 20;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Writes `file_bytes` of pseudo-random data and returns their SHA-256.
std::string write_source(const std::string& path, size_t file_bytes = kFileBytes) {
  // The file is produced and hashed one 1 MiB block at a time, so this process, whose peak memory
  // is measured later, never holds it whole. Only whole blocks are written, so file_bytes has to
  // be a multiple of 1 MiB for the file to have exactly that size.
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  // The generator's state must not be zero, since shifts and xors would then yield zero forever. A
  // fixed start gives the same file and digest on each run.
  uint64_t x = 88172645463325252ull;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
  for (size_t written = 0; written < file_bytes; written += block.size()) {
    // Each step fills eight bytes, and the block length divides by eight, so the copy never runs
    // past the end.
    for (size_t i = 0; i < block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(&block[i], &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    EVP_DigestUpdate(digest, block.data(), block.size());
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(digest, bytes, &size);
  EVP_MD_CTX_free(digest);
  // Only the bytes the digest produced are converted: 32 for SHA-256, which makes 64 hex digits.
  return qv::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Serves the file over HTTPS in a child process, so that the parent's peak
// memory is the download's alone. Returns the child's pid and the port.
std::pair<pid_t, int> serve_in_child(const std::string& path, size_t file_bytes = kFileBytes) {
  // The pipe carries the port from child to parent. It also orders the two: the parent's read
  // waits until the child has started its server and written the number.
  int fds[2];
  if (pipe(fds) != 0) return {-1, 0};
  pid_t pid = fork();
  if (pid == 0) {
    // Built after the fork because threads do not carry over into a forked child; the server has
    // to start its own there.
    qv::test::LocalServer server(qv::test::Scheme::https);
    server.routes().Get("/big", [path, file_bytes](const httplib::Request&, httplib::Response& res) {
      auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
      // The body is supplied piece by piece, at most 262,144 bytes per call. The shared pointer
      // held by the provider keeps the file open until the response is finished.
      res.set_content_provider(file_bytes, "application/octet-stream",
                               [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string chunk(std::min<size_t>(length, 256 << 10), '\0');
                                 // Each call seeks to the offset it was asked for, so it does not
                                 // rely on where the previous read stopped.
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    server.start();
    int port = server.port();
    (void)!write(fds[1], &port, sizeof port);
    // The child stays in this branch until it is killed and never returns into the benchmark code.
    // pause comes back after a handled signal, hence the loop.
    for (;;) pause();
  }
  // The parent must give up its copy of the write end. Otherwise a child that died before writing
  // would leave the read below waiting forever; this way it sees end of file and the port stays 0.
  close(fds[1]);
  int port = 0;
  (void)!read(fds[0], &port, sizeof port);
  close(fds[0]);
  return {pid, port};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NetDownload512MiB(benchmark::State& state) {
  qv::test::Sandbox box;
  const std::string source = box.path("source.bin").string();
  const std::string digest = write_source(source);
  // Both sides trust the test authority through this one file: the program by its environment
  // variable, curl by --cacert.
  const std::string ca = box.write("ca.pem", qv::test::test_ca().ca_pem).string();
  auto [pid, port] = serve_in_child(source);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/big";

  qv::net::DownloadContext context;
  context.cache_dir = box.path("cache").string();
  context.env = box.env();
  context.env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca;
  uint64_t events = 0;
  context.on_progress = [&events](const qv::net::DownloadProgress&) { ++events; };

  for (auto _ : state) {
    // Taken after the source file was written, so the reading already contains that peak; the
    // growth up to the second reading belongs to the download.
    const double rss_before = peak_rss_mib();
    auto start = std::chrono::steady_clock::now();
    // The digest computed while writing is passed as the expected value, so the measured time
    // includes checking it, as the curl side's does with sha256sum.
    auto result = qv::net::download_file({"bench", url, "big.bin", "sha256:" + digest}, context);
    const double ours = seconds_since(start);
    const double rss_after = peak_rss_mib();
    if (!result || result->verified != true) {
      state.SkipWithError(result ? "digest not verified" : result.error().message().c_str());
      break;
    }

    // The && runs sha256sum only after curl succeeded, so a non-zero status covers a failure of
    // either. The quotes keep each path a single shell word.
    const std::string command = "curl -s --cacert '" + ca + "' -o '" + box.path("curl.bin").string() +
                                "' '" + url + "' && sha256sum '" + box.path("curl.bin").string() +
                                "' >/dev/null";
    start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    const double theirs = seconds_since(start);
    if (status != 0) {
      state.SkipWithError("curl or sha256sum failed");
      break;
    }
    state.counters["download_s"] = ours;
    state.counters["curl_sha256sum_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["peak_rss_MiB"] = rss_after;
    state.counters["rss_before_MiB"] = rss_before;
    state.counters["progress_events"] = static_cast<double>(events);
    std::printf("download_file %.2f s, curl+sha256sum %.2f s, ratio %.2f, peak RSS %.1f MiB "
                "(%.1f MiB before), %llu progress events\n",
                ours, theirs, ours / theirs, rss_after, rss_before,
                static_cast<unsigned long long>(events));
  }
  // The server child never ends by itself, so it is killed and then reaped. Failures leave the
  // loop with break rather than return, so that they still pass through here.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_NetDownload512MiB)->Iterations(1)->Unit(benchmark::kSecond);

// Takes a copy so the caller's samples keep their order. With five values it returns index 2, the
// true middle; an empty vector is not allowed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What the card does: the download_file command, progress events and all.
double card_download_seconds(qv::CommandRegistry& commands, qv::CommandContext& ctx, const std::string& url,
                             const std::string& digest, std::string& error) {
  const qv::json request = {{"request",
                             {{"jobId", "bench"}, {"url", url}, {"fileName", "installer.bin"}, {"expectedSha256", digest}}}};
  auto start = std::chrono::steady_clock::now();
  auto outcome = commands.call("download_file", request, ctx);
  // The time is fixed before the outcome is inspected, so examining or dumping the JSON is not
  // part of it.
  const double seconds = seconds_since(start);
  // error is written only on failure. The caller starts with an empty string and stops as soon as
  // it is not empty, with the whole reply as its message.
  if (outcome.kind != qv::CallOutcome::Kind::ok || outcome.value["verified"] != true) error = outcome.value.dump();
  return seconds;
}

// Only the number of events matters here. The counter is atomic, so emit can be called from
// several threads without a lock.
class CountingEvents : public qv::EventSink {
 public:
  bool emit(const std::string&, const qv::json&) override {
    ++count;
    return true;
  }
  std::atomic<uint64_t> count{0};
};

void BM_InstallerDownload256MiB(benchmark::State& state) {
  constexpr size_t kBytes = size_t{256} << 20;
  constexpr int kRuns = 5;
  qv::test::Sandbox box;
  const std::string source = box.path("source.bin").string();
  const std::string digest = write_source(source, kBytes);
  const std::string ca = box.write("ca.pem", qv::test::test_ca().ca_pem).string();
  auto [pid, port] = serve_in_child(source, kBytes);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/big";

  // The command takes its settings from this state, so the test authority and the sandbox cache
  // directory have to be in place before the first call.
  auto app = std::make_shared<qv::AppState>();
  app->config = qv::load_app_config("", "")->config;
  app->env = box.env();
  app->env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca;
  app->paths.cache_dir = box.path("cache").string();
  CountingEvents events;
  qv::CommandContext ctx{app, events};
  qv::CommandRegistry commands = qv::build_command_registry();
  const std::string curl_file = box.path("curl.bin").string();
  const std::string curl = "curl -s --cacert '" + ca + "' -o '" + curl_file + "' '" + url + "' && sha256sum '" +
                           curl_file + "' >/dev/null";

  for (auto _ : state) {
    std::vector<double> ours, theirs;
    std::string error;
    // The two sides take turns, so a slow phase of the machine affects both. A failed round ends
    // the loop, and no median is then computed from incomplete samples.
    for (int run = 0; run < kRuns && error.empty(); ++run) {
      ours.push_back(card_download_seconds(commands, ctx, url, digest, error));
      auto start = std::chrono::steady_clock::now();
      if (std::system(curl.c_str()) != 0) error = "curl or sha256sum failed";
      theirs.push_back(seconds_since(start));
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    // The ratio is taken between medians, so one slow run among the five on either side does not
    // shift it.
    const double ratio = median(ours) / median(theirs);
    state.counters["card_median_s"] = median(ours);
    state.counters["curl_sha256sum_median_s"] = median(theirs);
    state.counters["ratio_of_medians"] = ratio;
    std::printf("card download+verify median %.2f s, curl -o + sha256sum median %.2f s, ratio of medians %.2f "
                "(%d runs each, %llu progress events)\n",
                median(ours), median(theirs), ratio, kRuns, static_cast<unsigned long long>(events.count.load()));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_InstallerDownload256MiB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
