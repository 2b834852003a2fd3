// Whole-process cost of `quillmarsh-onboarding invoke get_app_info`: wall time
// and peak resident memory, median of 20 runs, in a throwaway home.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Starts the binary once per iteration and waits for it to end, so each sample covers a complete
// process, start-up and exit included.
void BM_InvokeGetAppInfo(benchmark::State& state) {
  std::string home = (std::filesystem::temp_directory_path() / "qv-bench-home").string();
  std::filesystem::create_directories(home);
  std::string home_var = "HOME=" + home;
  // The child sees HOME and nothing else; no variable of the shell that runs the bench can change
  // the result.
  char* envp[] = {home_var.data(), nullptr};
  std::string bin = QV_BINARY;
  char invoke[] = "invoke", name[] = "get_app_info";
  char* argv[] = {bin.data(), invoke, name, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  std::vector<double> wall_ms, rss_kib;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp);
    int status;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // peak among all children waited for so far.
    wait4(pid, &status, 0, &usage);
    wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    rss_kib.push_back(static_cast<double>(usage.ru_maxrss));
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(home);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For 20 samples this is index 10, the upper of the two middle values. The vector must not be
    // empty.
    return v[v.size() / 2];
  };
  state.counters["median_wall_ms"] = median(wall_ms);
  state.counters["median_peak_rss_KiB"] = median(rss_kib);
}
BENCHMARK(BM_InvokeGetAppInfo)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
