#pragma once
// Starting a desktop program that may outlive this one (xdg-open handing a link over, a
// terminal window): a failure within a short wait is reported with what it wrote to standard
// error; one still running after the wait belongs to the user and is reaped in the background.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qv {

struct DetachedStart {
  std::vector<std::string> argv;  // argv[0] is the program's full path; one argument each, no shell
  std::string cwd;                // empty: this process's folder
  bool own_session = false;       // a session of its own, so stopping this program leaves it running
  bool quiet_stdout = false;      // its standard output to /dev/null instead of ours
};

// How it ended within the wait.
struct DetachedEnd {
  bool exited = false;  // false: ended by a signal
  int code = 0;
  std::string message;  // its standard error, trimmed
  bool ok() const { return exited && code == 0; }
  // "exited with 4" or "ended abnormally".
  std::string how() const;
};

// Fails (with the system's reason alone) only when the program cannot be started; nullopt
// when it is still running after `wait`.
Result<std::optional<DetachedEnd>> start_detached(const DetachedStart& start, std::chrono::milliseconds wait);

}  // namespace qv
