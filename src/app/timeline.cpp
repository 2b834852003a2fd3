/*
 * Records named moments of the start-up and prints them as milliseconds since the program was
 * loaded. The zero is a namespace-scope constant set before main; marks go into one mutex-guarded
 * list, so threads may add them while another prints.
 */
#include "app/timeline.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace qv {

namespace {

const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

struct Marks {
  std::mutex mutex;
  std::vector<std::pair<const char*, std::chrono::steady_clock::time_point>> list;
};

// Built on first use, so a mark taken during static initialisation still finds a ready list.
Marks& marks() {
  static Marks m;
  return m;
}

}  // namespace

std::chrono::steady_clock::time_point process_start_time() { return kProcessStart; }

void mark_startup(const char* what) {
  // Read before the lock is taken, so waiting for another thread does not count towards the mark.
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(marks().mutex);
  for (const auto& [name, at] : marks().list)
    if (std::string_view(name) == what) return;
  // Only the pointer is kept, so the text must live as long as the program, as a literal does.
  marks().list.emplace_back(what, now);
}

std::string startup_timeline() {
  std::lock_guard lock(marks().mutex);
  std::string out;
  for (const auto& [name, at] : marks().list) {
    if (!out.empty()) out += ", ";
    out += name;
    out += ' ';
    out += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - kProcessStart).count());
    out += " ms";
  }
  return out;
}

}  // namespace qv
