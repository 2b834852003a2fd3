// A full environment check on this machine: wall time against the slowest
// single check of the same run, and how many login shells the run started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "checks/checks.hpp"

namespace {

void BM_RunEnvChecks(benchmark::State& state) {
  qv::AppConfig config = qv::load_app_config("", "")->config;
  qv::Env env = qv::Env::from_process();
  qv::NullEventSink sink;
  double slowest_ms = 0, wall_ms = 0, shells = 0;
  for (auto _ : state) {
    // Without a client: the network checks would only measure this machine's missing network.
    auto ctx = qv::CheckContext::for_machine(config, env, nullptr);
    uint64_t shells_before = qv::login_shell_runs();
    auto start = std::chrono::steady_clock::now();
    qv::EnvSnapshot snapshot = qv::run_env_checks(*ctx, sink);
    wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    uint64_t slowest = 0;
    for (const auto& c : snapshot.checks)
      if (c.code != "check.internal_error") slowest = std::max(slowest, c.duration_ms);
    slowest_ms += static_cast<double>(slowest);
    shells += static_cast<double>(qv::login_shell_runs() - shells_before);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall_ms / n;
  state.counters["slowest_check_ms"] = slowest_ms / n;
  state.counters["wall_over_slowest"] = wall_ms / std::max(slowest_ms, 1.0);
  state.counters["login_shells_per_run"] = shells / n;
}
BENCHMARK(BM_RunEnvChecks)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
