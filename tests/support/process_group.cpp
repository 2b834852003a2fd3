/*
 * Counts the live members of a process group by reading each process's stat file under /proc, and
 * polls that count for a while after a kill.
 */
#include "support/process_group.hpp"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace qv::test {

int alive_in_group(pid_t pgid) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    // Skips entries that are not processes and processes that ended since readdir listed them.
    if (!std::getline(stat, text)) continue;
    // Fields after the command name: state ppid pgrp ...
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    // A command name may itself contain ")": "42 (a) b) S 1 40" gives S, 1 and 40 only from the
    // last one.
    if (sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z') ++count;
  }
  closedir(proc);
  return count;
}

int alive_in_group_after_kill(pid_t pgid) {
  int alive = alive_in_group(pgid);
  for (int i = 0; i < 100 && alive > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    alive = alive_in_group(pgid);
  }
  return alive;
}

}  // namespace qv::test
