#include "app/stop_signals.hpp"

#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "app/logging.hpp"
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

void end_run_on_stop_signals() {
  std::thread([] {
    sigset_t set = stop_signal_set();
    int received = 0;
    if (sigwait(&set, &received) != 0) return;
    log::get("")->warn("stopped by signal {}", received);
    run_stop_actions();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::_Exit(128 + received);
  }).detach();
}

}  // namespace qv
