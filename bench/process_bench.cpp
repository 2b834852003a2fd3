// Runner overhead against a bare spawn, parallel runs, and one login shell.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/session.hpp"
#include "process/runner.hpp"

extern char** environ;

namespace {

void BM_BareSpawnTrue(benchmark::State& state) {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    posix_spawn(&pid, prog, nullptr, nullptr, argv, environ);
    int status;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareSpawnTrue)->Unit(benchmark::kMicrosecond);

void BM_RunTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::run(qv::RunSpec::of("/bin/true")));
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMicrosecond);

void BM_TwelveParallelSleeps(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
      threads.emplace_back([] { benchmark::DoNotOptimize(qv::run(qv::RunSpec::of("/bin/sleep", {"0.2"}))); });
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_TwelveParallelSleeps)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoginShellEnvBash(benchmark::State& state) {
  qv::Env env = qv::Env::from_process();
  env.vars["SHELL"] = "/bin/bash";
  for (auto _ : state) benchmark::DoNotOptimize(qv::login_shell_env(env));
}
BENCHMARK(BM_LoginShellEnvBash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
