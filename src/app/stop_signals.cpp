#include "app/stop_signals.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "core/logging.hpp"
#include "core/stop_actions.hpp"

namespace qv {

namespace {
std::mutex g_take_mutex;
std::function<bool(int)> g_take;

// Called under the lock, so that take_stop_signals({}) returns only once a
// taker under way has finished with what it refers to.
bool taken(int received) {
  std::lock_guard lock(g_take_mutex);
  return g_take && g_take(received);
}
}  // namespace

void take_stop_signals(std::function<bool(int signal)> take) {
  std::lock_guard lock(g_take_mutex);
  g_take = std::move(take);
}

void end_run_on_stop_signals() {
  std::thread([] {
    int received = 0;
    do {
      received = wait_for_stop_signal();
      if (received == 0) return;
    } while (taken(received));
    log::get("")->warn("stopped by signal {}", received);
    run_stop_actions();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::_Exit(128 + received);
  }).detach();
}

}  // namespace qv
