#pragma once
#include <cstdint>
#include <functional>

namespace qv {

// Clean-up that must happen when the program is told to stop at once (Ctrl+C,
// a termination request): children killed, half-written files removed. Work
// that starts such a thing registers an action and removes it when done.
// Actions run on the stopping thread, so they must be quick and must not wait
// for the work they clean up after.
using StopAction = std::function<void()>;

// Registers an action; the returned id removes it.
uint64_t add_stop_action(StopAction action);
void remove_stop_action(uint64_t id);

// Runs every registered action once, newest first; later additions are run at once.
void run_stop_actions();

// Removes its action when it goes out of scope.
class ScopedStopAction {
 public:
  explicit ScopedStopAction(StopAction action) : id_(add_stop_action(std::move(action))) {}
  ~ScopedStopAction() { remove_stop_action(id_); }
  ScopedStopAction(const ScopedStopAction&) = delete;
  ScopedStopAction& operator=(const ScopedStopAction&) = delete;

 private:
  uint64_t id_;
};

}  // namespace qv
