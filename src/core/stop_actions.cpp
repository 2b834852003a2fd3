#include "core/stop_actions.hpp"

#include <map>
#include <mutex>

namespace qv {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<uint64_t, StopAction> actions;
  uint64_t next_id = 1;
  bool stopping = false;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: used until the very end
  return *instance;
}

}  // namespace

uint64_t add_stop_action(StopAction action) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Once stopping, whatever starts now is cleaned up at once (still under the
  // lock, so the process ends before the work goes further).
  if (r.stopping) {
    action();
    return 0;
  }
  uint64_t id = r.next_id++;
  r.actions.emplace(id, std::move(action));
  return id;
}

void remove_stop_action(uint64_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.actions.erase(id);
}

void run_stop_actions() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.stopping = true;
  for (auto it = r.actions.rbegin(); it != r.actions.rend(); ++it) it->second();
  r.actions.clear();
}

}  // namespace qv
