/*
 * Opens links and files on the desktop by running xdg-open as a child process, and maps a closed
 * set of names to Windows page URIs. Both ways of opening share one spawn step and differ in how
 * long they watch the child: one returns as soon as it has started, the other polls it for a grace
 * time. A detached thread collects the exit status of a child that the call itself does not wait
 * for.
 */
#include "app/opener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <vector>

#include "app/logging.hpp"
#include "core/redact.hpp"

extern char** environ;

namespace qv {

namespace {

// Starts xdg-open with the target as its one argument.
Result<pid_t> spawn_xdg_open(const std::string& target) {
  // Tell the caller when nothing can open it, rather than pretending it worked.
  const char* path_var = std::getenv("PATH");
  std::string program;
  std::string dirs = path_var ? path_var : "";
  // Walks PATH entry by entry, and the first directory with an executable xdg-open wins. In
  // "/usr/bin::/bin" the empty entry has end equal to start (both 9) and is skipped.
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
  // These pointers lead into argv_text, so that vector must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t nothing_blocked, defaults;
  sigemptyset(&nothing_blocked);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // A child inherits the signal mask, and hold_stop_signals blocks SIGINT and SIGTERM; without an
  // empty mask xdg-open would start with them blocked too.
  posix_spawnattr_setsigmask(&attr, &nothing_blocked);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return AppError::other(redact("cannot start xdg-open: " + std::string(std::strerror(rc))));
  return pid;
}

// A child ended by a signal has no exit status and gives -1, which the callers treat as a failure
// like other non-zero codes.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A browser may take its time; reap the opener in the background.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (exit_code_of(status) != 0) log::get("")->warn("xdg-open ended with status {}", exit_code_of(status));
  }).detach();
}

}  // namespace

Status XdgOpener::open(const std::string& target) {
  auto pid = spawn_xdg_open(target);
  if (!pid) return pid.error();
  reap_in_background(*pid);
  return ok_status();
}

// Polls the child about every 20 ms. An exit within the grace time decides the result; a child
// still running at the deadline counts as success, since the opener may stay alive as long as the
// browser. With a grace of 50 ms the polls fall near 0, 20, 40 and 60 ms, so the call can overrun
// by about one sleep.
Status XdgOpener::open_confirmed(const std::string& target, std::chrono::milliseconds grace) {
  auto pid = spawn_xdg_open(target);
  if (!pid) return pid.error();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(*pid, &status, WNOHANG);
    if (done == *pid) {
      if (exit_code_of(status) == 0) return ok_status();
      // xdg-open answers 3 or 4 when no application handles the link.
      return AppError::other("xdg-open could not open the link (exit status " +
                             std::to_string(exit_code_of(status)) + ")");
    }
    // The exit status can no longer be had, so there is no failure to report and nothing left to
    // reap. EINTR just leads to another poll.
    if (done < 0 && errno != EINTR) return ok_status();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reap_in_background(*pid);
  return ok_status();
}

bool is_system_uri_name(const std::string& name) {
  return name == "ms_store_codex_app" || name == "windows_region_settings";
}

Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id) {
  // Tested before the name, so an unknown name also gives "unsupported" outside Windows.
  if (platform != Platform::windows)
    return AppError::unsupported("ms-windows-store / ms-settings URIs exist on Windows only");
  if (name == "ms_store_codex_app") return "ms-windows-store://pdp/?productid=" + store_product_id;
  if (name == "windows_region_settings") return std::string("ms-settings:regionformatting");
  return AppError::invalid_input("unknown system page " + name);
}

}  // namespace qv
