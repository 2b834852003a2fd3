#include "app/stop_signals.hpp"

#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "core/logging.hpp"
#include "core/stop_actions.hpp"

namespace qv {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void block_stop_signals() {
  sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {
std::mutex g_take_mutex;
std::function<bool(int)> g_take;

bool taken(int received) {
  std::function<bool(int)> take;
  {
    std::lock_guard lock(g_take_mutex);
    take = g_take;
  }
  return take && take(received);
}
}  // namespace

void take_stop_signals(std::function<bool(int signal)> take) {
  std::lock_guard lock(g_take_mutex);
  g_take = std::move(take);
}

void end_run_on_stop_signals() {
  std::thread([] {
    sigset_t set = stop_signal_set();
    int received = 0;
    do {
      if (sigwait(&set, &received) != 0) return;
    } while (taken(received));
    log::get("")->warn("stopped by signal {}", received);
    run_stop_actions();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::_Exit(128 + received);
  }).detach();
}

}  // namespace qv
