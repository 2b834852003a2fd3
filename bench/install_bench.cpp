// Install jobs: a whole start_install of the test package against the local
// registry next to `npm install -g` run directly, and the output path of a job
// that prints 200,000 lines (line write → event, and the memory it takes).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "install/install.hpp"
#include "jobs/jobs.hpp"
#include "net/http_client.hpp"
#include "support/npm_registry.hpp"
#include "support/sandbox.hpp"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// CLOCK_MONOTONIC is common to all processes of the machine, so a stamp written by the child can
// be subtracted from a reading in the parent. The seconds are widened to 64 bits before the
// multiplication.
int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// This program doubles as the job that prints: with QV_BENCH_EMIT_LINES=N it
// writes N lines, each carrying the moment it was written, and ends.
const int kEmitter = [] {
  // This runs during static initialisation, ahead of main. Without the variable it returns 0 and
  // the program carries on as the bench.
  const char* count = std::getenv("QV_BENCH_EMIT_LINES");
  if (!count) return 0;
  long n = std::atol(count);
  char line[64];
  for (long i = 0; i < n; ++i) {
    int len = std::snprintf(line, sizeof line, "%lld line %ld of the job\n", (long long)monotonic_ns(), i);
    // Each line goes out in its own write call with no stdio buffer between, so the stamp stays
    // close to the moment the line leaves. A failed write ends the output early.
    if (::write(1, line, size_t(len)) < 0) break;
  }
  // Leaves at once, without destructors or exit handlers, so the child never reaches the
  // benchmarks.
  std::_Exit(0);
}();

// Works on a copy, so the caller's order is kept. An even count averages the two middle values:
// for ten samples, indexes 4 and 5. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The values must already be in ascending order and there must be at least one. With 200,000
// values, 0.50 picks index 100,000; the clamp keeps p = 1.0 on the last element instead of one
// past it.
double percentile(std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// This is a high-water mark that never falls, so the difference of two readings shows only growth
// above the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Waits for a job's done event; counts its output lines.
class DoneWaiter : public EventSink {
 public:
  // The lock lets the done event arrive on another thread than the one blocked in wait. Events of
  // other kinds are accepted and ignored.
  bool emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "install://done") {
      done_ = true;
      success_ = payload["success"].get<bool>();
      ready_.notify_all();
    }
    return true;
  }
  // The flag stays set if the job ends before this is called, so an early done event is not lost.
  // Clearing it afterwards makes the object ready for the next job, which means one job at a time.
  bool wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    done_ = false;
    return success_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false, success_ = false;
};

void BM_StartInstallAgainstDirectNpm(benchmark::State& state) {
  test::NpmRegistry registry;
  test::Sandbox box;
  // This directory holds links to node and npm alone; PATH is then set to it and the sandbox's own
  // system directory, so other tools in /usr/bin are not reached through it.
  fs::create_directories(box.path("nodebin"));
  fs::create_symlink("/usr/bin/node", box.path("nodebin/node"));
  fs::create_symlink("/usr/bin/npm", box.path("nodebin/npm"));
  auto app = std::make_shared<AppState>();
  app->env = box.env();
  app->env.vars["PATH"] = box.path("nodebin").string() + ":" + box.sysbin();
  // npm reads npm_config_ variables as settings. The first two keep the installation and the cache
  // inside the sandbox; the others switch off the update notice, funding messages and audit, which
  // would add work unrelated to the install.
  for (const auto& [k, v] : std::map<std::string, std::string>{{"npm_config_prefix", box.path("prefix").string()},
                                                               {"npm_config_cache", box.path("npm-cache").string()},
                                                               {"npm_config_update_notifier", "false"},
                                                               {"npm_config_fund", "false"},
                                                               {"npm_config_audit", "false"}})
    app->env.vars[k] = v;
  app->config = load_app_config("", "")->config;
  // Replaces the preset's list, so the local registry is the sole npm source in the configuration
  // the plan is made from.
  app->config.mirrors.npm_registries = {{"official", registry.url(), ""}};
  app->http = *net::HttpClient::create(net::general_client_options(), app->env);
  DoneWaiter events;
  CommandContext ctx{app, events};
  CommandRegistry commands = build_command_registry();
  // Planning happens once and outside the timing; each round hands this same plan to
  // start_install.
  json plan = commands.call("plan_install", {{"target", "codex"}}, ctx).value;

  RunSpec direct = RunSpec::of(box.path("nodebin/npm").string(),
                               {"install", "-g", "@openai/codex", "--registry", registry.url()});
  // The direct run uses the job's environment, hence the same prefix, cache and PATH. The pointer
  // refers into app, which must outlive both runs.
  direct.inherited = &app->env;
  direct.timeout = std::chrono::minutes(2);

  std::vector<double> job_ms, npm_ms;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      // Both start from an empty prefix; runs alternate so that drift hits both alike.
      fs::remove_all(box.path("prefix"));
      auto start = Clock::now();
      auto started = commands.call("start_install", {{"plan", plan}}, ctx);
      // wait is entered only when the call succeeded, because it blocks until a done event comes.
      if (started.kind != CallOutcome::Kind::ok || !events.wait()) state.SkipWithError("job failed");
      job_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

      // Cleared again before the clock starts, so the direct run does not find the package the job
      // has just installed, and the removal is not timed.
      fs::remove_all(box.path("prefix"));
      start = Clock::now();
      auto out = run(direct);
      if (!out || !out->succeeded()) state.SkipWithError("npm failed");
      npm_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  double job = median(job_ms), npm = median(npm_ms);
  state.counters["job_median_ms"] = job;
  state.counters["npm_median_ms"] = npm;
  state.counters["ratio"] = job / npm;
  std::printf("start_install until done: median %.1f ms; npm install -g directly: median %.1f ms; ratio %.3f\n", job,
              npm, job / npm);
}
BENCHMARK(BM_StartInstallAgainstDirectNpm)->Iterations(1)->Unit(benchmark::kMillisecond);

// Measures the delay from a line's write to its output event, as the event
// hub would serialise it, keeping nothing else.
class LatencySink : public EventSink {
 public:
  // Reserving up front keeps emit from reallocating, and so from stalling, in the middle of the
  // measurement.
  explicit LatencySink(size_t capacity) { latencies_us.reserve(capacity); }
  bool emit(const std::string& event, const json& payload) override {
    // The clock is read first, so serialising this event does not count towards its own delay.
    const int64_t now = monotonic_ns();
    std::string text = to_json_text(payload);  // the hub's work for each event
    benchmark::DoNotOptimize(text);
    if (event == "install://output") {
      const std::string& line = payload["line"].get_ref<const std::string&>();
      int64_t written = std::atoll(line.c_str());
      if (latencies_us.size() < latencies_us.capacity()) latencies_us.push_back(double(now - written) / 1000.0);
    }
    return true;
  }
  std::vector<double> latencies_us;
};

void BM_JobOutputLines(benchmark::State& state) {
  const long lines = state.range(0);
  auto jobs = std::make_shared<jobs::JobRegistry>();
  // A few spare slots beyond the expected lines; samples past the capacity are dropped, not
  // stored.
  LatencySink sink(size_t(lines) + 16);
  const long rss_before = peak_rss_kib();
  jobs::JobOutcome outcome;
  for (auto _ : state) {
    jobs::JobSpec spec;
    spec.label = "bench";
    char self[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    spec.program = std::string(self, n > 0 ? size_t(n) : 0);
    spec.env = Env::from_process();
    // Set in the copy of the environment meant for the job, not in this process. It makes the
    // child, the same executable, print the lines and exit instead of running benchmarks.
    spec.env.vars["QV_BENCH_EMIT_LINES"] = std::to_string(lines);
    auto [id, cancel] = jobs->add();
    outcome = jobs::run_job(id, spec, cancel, *jobs, sink, install::kInstallEvents);
  }
  const long rss_after = peak_rss_kib();
  // percentile indexes straight into the vector, so the sort has to come before the counters.
  std::sort(sink.latencies_us.begin(), sink.latencies_us.end());
  state.counters["lines"] = double(sink.latencies_us.size());
  state.counters["p50_us"] = percentile(sink.latencies_us, 0.50);
  state.counters["p99_us"] = percentile(sink.latencies_us, 0.99);
  state.counters["peak_rss_growth_MiB"] = double(rss_after - rss_before) / 1024.0;
  std::printf("%ld lines: write→event p50 %.1f µs, p99 %.1f µs; peak RSS %ld → %ld KiB (+%.2f MiB); success=%d\n",
              lines, percentile(sink.latencies_us, 0.50), percentile(sink.latencies_us, 0.99), rss_before, rss_after,
              double(rss_after - rss_before) / 1024.0, outcome.success);
}
BENCHMARK(BM_JobOutputLines)->Arg(20'000)->Arg(200'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
