#include "platform/opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "core/worker_pool.hpp"

extern char** environ;

namespace qv {

namespace {

constexpr auto kOpenerWait = std::chrono::seconds(5);

// What is waiting in the pipe now; a browser started by the opener may hold it open.
std::string read_available(int fd) {
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Waits a bounded time for xdg-open: a non-zero exit (no browser, no desktop)
// is an error carrying its message, so the page can offer the link to copy.
// One still running after the wait is handing over to a slow program; it is
// reaped in the background.
Status wait_for_opener(pid_t pid, int err_fd, const std::string& target) {
  const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::close(err_fd);
    shared_workers().run([pid] {
      int late = 0;
      while (::waitpid(pid, &late, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(late) || WEXITSTATUS(late) != 0)
        log::get("")->warn("xdg-open ended with status {}", WIFEXITED(late) ? WEXITSTATUS(late) : -1);
    });
    return ok_status();
  }
  std::string message = trim(to_valid_utf8(read_available(err_fd)));
  ::close(err_fd);
  if (ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
  const std::string how = ended == pid && WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                                            : std::string("ended abnormally");
  return AppError::other(redact("cannot open " + target + ": xdg-open " + how + (message.empty() ? "" : ": " + message)));
}

}  // namespace

Status XdgOpener::open(const std::string& target) {
  // Tell the caller when nothing can open it, rather than pretending it worked.
  std::string program;
  const std::string dirs = (env_ ? *env_ : Env::from_process()).get_or_empty("PATH");
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/xdg-open";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
      program = candidate;
      break;
    }
    start = end + 1;
  }
  if (program.empty()) return AppError::other("cannot open " + redact(target) + ": xdg-open is not installed");

  // The target is one argument, never parsed by a shell.
  std::vector<std::string> argv_text = {program, target};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its error text comes back through a pipe (read only once it has ended).
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return AppError::other(std::string("cannot start xdg-open: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t nothing_blocked, defaults;
  sigemptyset(&nothing_blocked);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &nothing_blocked);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(err_pipe[0]);
    return AppError::other(redact("cannot start xdg-open: " + std::string(std::strerror(rc))));
  }
  return wait_for_opener(pid, err_pipe[0], target);
}

std::shared_ptr<Opener> make_desktop_opener(std::optional<Env> env) {
  return env ? std::make_shared<XdgOpener>(std::move(*env)) : std::make_shared<XdgOpener>();
}

}  // namespace qv
