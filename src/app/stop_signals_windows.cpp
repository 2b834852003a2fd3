#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/stop_signals.hpp"

namespace qv {

namespace {

constexpr int kInterrupt = 2;   // SIGINT
constexpr int kTerminate = 15;  // SIGTERM

std::mutex g_mutex;
std::condition_variable g_arrived;
std::deque<int> g_pending;

// Windows calls this on a thread of its own. The request is handed to the
// waiting thread; for a closing console Windows ends the process as soon as
// the handler returns, so the handler gives the stop actions (children
// ended, partial files removed) a few seconds before it does.
BOOL WINAPI on_console_event(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  {
    std::lock_guard lock(g_mutex);
    g_pending.push_back(event == CTRL_C_EVENT ? kInterrupt : kTerminate);
  }
  g_arrived.notify_all();
  if (closing) Sleep(4000);
  return TRUE;
}

}  // namespace

void hold_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

int wait_for_stop_signal() {
  std::unique_lock lock(g_mutex);
  g_arrived.wait(lock, [] { return !g_pending.empty(); });
  int received = g_pending.front();
  g_pending.pop_front();
  return received;
}

void release_stop_signals() { SetConsoleCtrlHandler(on_console_event, FALSE); }

}  // namespace qv
