#include <pthread.h>

#include <csignal>

#include "app/stop_signals.hpp"

namespace qv {

namespace {
sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

// Blocked in every thread (threads inherit the mask), so only sigwait sees them.
void hold_stop_signals() {
  sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_stop_signal() {
  sigset_t set = stop_signal_set();
  int received = 0;
  return sigwait(&set, &received) == 0 ? received : 0;
}

void release_stop_signals() {
  sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace qv
