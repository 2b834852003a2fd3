/*
 * Finds what the Linux rule needs from the machine, then starts a planned terminal as a detached
 * child. The spawn puts the child's stderr on a pipe and the parent polls it for the grace period.
 * That leaves three outcomes: the spawn itself fails, the child ends early and its exit status
 * decides, or it still runs and counts as opened. The pipe is read only for a child that ended
 * early, to add its complaint to the error.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "core/worker_pool.hpp"
#include "platform/session.hpp"
#include "platform/terminal_launch.hpp"

extern char** environ;

namespace qv {

namespace {

// Non-blocking, because a process the terminal left behind may still hold the write end and a
// blocking read would wait for it. Reading stops once 16384 bytes are held.
std::string read_available(int fd) {
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 16384;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

TerminalFacts machine_terminal_facts(const Env& env) {
  TerminalFacts facts;
  const auto dirs = split_path_list(env.get_or_empty("PATH"));
  // The lambda holds its own copy of the directories, so the facts do not depend on `env` staying
  // alive.
  facts.find = [dirs](const std::string& name) { return find_on_path(name, dirs); };
  const std::string shell = trim(env.get_or_empty("SHELL"));
  // A SHELL that is empty, relative or not executable leaves the default /bin/sh in place.
  if (!shell.empty() && shell.front() == '/' && ::access(shell.c_str(), X_OK) == 0) facts.shell = shell;
  return facts;
}

Status start_terminal(const TerminalLaunchPlan& plan, std::chrono::milliseconds grace) {
  std::vector<std::string> words = {plan.program};
  words.insert(words.end(), plan.args.begin(), plan.args.end());
  // These pointers lead into `words`, which must stay unchanged until the spawn has returned.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // Its complaint, if it fails at once, comes back through a pipe.
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return AppError::io(std::string("cannot open a pipe: ") + std::strerror(errno));
  // The actions run in the child in the order added: stderr must be on the pipe before everything
  // from descriptor 3 up is closed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, plan.dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive an exec, so the terminal would otherwise inherit this
  // program's mask and an ignored SIGPIPE.
  sigset_t nothing_blocked, defaults;
  sigemptyset(&nothing_blocked);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &nothing_blocked);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: closing this program, or stopping its process group, leaves the
  // user's terminal open.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, plan.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(err_pipe[1]);
  // posix_spawn returns the error number itself, so the message uses `rc` and not errno.
  if (rc != 0) {
    ::close(err_pipe[0]);
    return AppError::other(redact("cannot start " + plan.program + ": " + std::strerror(rc)));
  }

  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  pid_t ended = 0;
  // The child is checked before the clock, so even a grace of zero looks once.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    // Still running: a terminal that stays in the foreground (xterm) until the user closes it.
    ::close(err_pipe[0]);
    // Someone must still wait for the child, or it would stay a zombie after the user closes the
    // window.
    shared_workers().run([pid] {
      int late = 0;
      while (::waitpid(pid, &late, 0) < 0 && errno == EINTR) {
      }
    });
    return ok_status();
  }
  const std::string message = trim(to_valid_utf8(read_available(err_pipe[0])));
  ::close(err_pipe[0]);
  // When waitpid itself failed, `ended` is -1 and `status` holds nothing from the child, so the
  // pid is compared first.
  if (ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
  const std::string how = ended == pid && WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                                            : std::string("ended abnormally");
  return AppError::other(redact(plan.terminal + " " + how + (message.empty() ? "" : ": " + message)));
}

}  // namespace qv
