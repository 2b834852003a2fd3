/*
 * Starts a program with posix_spawn, its standard error tied to a pipe, and polls for its exit
 * until the wait is over. If it ends in time, its status and the text in the pipe make up the
 * DetachedEnd. If not, the pipe is closed and a worker takes over the duty of collecting the exit
 * status, so no zombie process remains.
 */
#include "platform/start_detached.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/worker_pool.hpp"

extern char** environ;

namespace qv {

namespace {

// What is waiting in the pipe now; a program started by the one we started may hold it open.
std::string read_available(int fd) {
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  // The descriptor is non-blocking, so read returns -1 once the pipe is empty even if another
  // process still holds it open. The size check stops a very long message.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

Result<pid_t> spawn(const DetachedStart& start, int err_fd) {
  // posix_spawn wants pointers to mutable characters, so the words are copied; the copy must stay
  // unchanged until the call returns.
  std::vector<std::string> words = start.argv;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (start.quiet_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they are added: err_fd has to become descriptor 2 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!start.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Our signal mask and ignored SIGPIPE are not for the child.
  sigset_t nothing_blocked, defaults;
  sigemptyset(&nothing_blocked);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &nothing_blocked);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      (start.own_session ? POSIX_SPAWN_SETSID : 0));
  pid_t pid = 0;
  // The path is used as given, without a PATH search. Errors come back as the return value, not in
  // errno.
  const int rc = posix_spawn(&pid, start.argv.front().c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return AppError::other(std::strerror(rc));
  return pid;
}

}  // namespace

std::string DetachedEnd::how() const {
  return exited ? "exited with " + std::to_string(code) : std::string("ended abnormally");
}

Result<std::optional<DetachedEnd>> start_detached(const DetachedStart& start, std::chrono::milliseconds wait) {
  if (start.argv.empty()) return AppError::other("nothing to start");
  // Its complaint, if it fails at once, comes back through a pipe.
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return AppError::other(std::strerror(errno));
  // Our copy of the write end is closed right after the spawn, whether it worked or not, since the
  // child has its own.
  auto pid = spawn(start, err_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid) {
    ::close(err_pipe[0]);
    return pid.error();
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  pid_t ended = 0;
  // The status is checked at least once, even with a zero wait. Polling every 20 ms can overshoot:
  // a wait of 50 ms ends at about 60.
  while ((ended = ::waitpid(*pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::close(err_pipe[0]);
    const std::string name = std::filesystem::path(start.argv.front()).filename().string();
    // The pid and name are captured by value because the job can outlive this call. A wait
    // interrupted by a signal is repeated.
    shared_workers().run([pid = *pid, name] {
      int late = 0;
      while (::waitpid(pid, &late, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(late) || WEXITSTATUS(late) != 0)
        log::get("")->warn("{} ended with status {}", name, WIFEXITED(late) ? WEXITSTATUS(late) : -1);
    });
    return std::optional<DetachedEnd>();
  }
  DetachedEnd end;
  // If waitpid fails, status is still 0, which would read as a clean exit; comparing with the pid
  // prevents that.
  end.exited = ended == *pid && WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.message = trim(to_valid_utf8(read_available(err_pipe[0])));
  ::close(err_pipe[0]);
  return std::optional<DetachedEnd>(std::move(end));
}

}  // namespace qv
