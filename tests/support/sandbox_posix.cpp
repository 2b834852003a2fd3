/*
 * Builds the sandbox's folders and tool links on POSIX systems and runs the built program with
 * files as its standard streams. run_cli() and start_cli() both go through spawn_cli(); the first
 * waits and reads the output back, the second leaves that to CliProcess. Using files instead of
 * pipes means the program cannot block on output that nobody reads yet. The last functions repeat
 * a check without root's rights, and hand_to_ordinary_user() has to come first if the check needs
 * the sandbox's files.
 */
#include "support/sandbox.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

#include <fstream>
#include <stdexcept>
#include <sstream>
#include <vector>

namespace qv::test {

namespace {
// The basic tools fake programs and shells need; nothing like node or npm, so
// the machine's own installs never leak into a test.
const char* const kBasicTools[] = {"sh", "bash", "env", "cat", "echo", "printf", "sleep", "head", "tail",
                                   "tr", "grep", "sed", "mkdir", "rm", "ls", "dirname", "basename",
                                   "uname", "id", "true", "false", "touch", "cp", "mv", "chmod", "kill"};
}  // namespace

Sandbox::Sandbox() {
  // mkdtemp writes the final name over the X's, so it needs a string of its own to change.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  root_ = made ? std::filesystem::path(made) : std::filesystem::path(pattern);
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(root_ / "sysbin");
  for (const char* tool : kBasicTools) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
      std::error_code ec;
      if (std::filesystem::exists(std::string(dir) + tool, ec)) {
        std::filesystem::create_symlink(std::string(dir) + tool, root_ / "sysbin" / tool, ec);
        // The first folder that has the tool wins; a tool found in neither is left out.
        break;
      }
    }
  }
}

Env Sandbox::env() const {
  Env env;
  env.home = home().string();
  env.vars["HOME"] = env.home;
  env.vars["PATH"] = sysbin();
  env.vars["XDG_CONFIG_HOME"] = (home() / ".config").string();
  env.vars["XDG_CACHE_HOME"] = (home() / ".cache").string();
  env.vars["XDG_DATA_HOME"] = (home() / ".local/share").string();
  return env;
}

namespace {

pid_t spawn_cli(const std::vector<std::string>& args, const Env& env, const std::filesystem::path& in_path,
                const std::filesystem::path& out_path, const std::filesystem::path& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argv_text = {QV_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must be complete by now and outlive the spawn, since
  // growing it could move the strings.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env.vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // On failure the pid's value is unspecified, so it is reset for callers to test.
  if (posix_spawn(&pid, QV_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string next_tag() {
  // Gives names such as "4321-1" and "4321-2", so several runs in one sandbox keep separate files.
  static int counter = 0;
  return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

int CliProcess::wait() const {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGTERM is 15, so a program it ended gives 143.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

CliProcess start_cli(const Sandbox& box, const std::vector<std::string>& args, const Env& env) {
  const std::string tag = next_tag();
  CliProcess process;
  process.out_path = box.path("cli-out-" + tag);
  process.err_path = box.path("cli-err-" + tag);
  process.pid = spawn_cli(args, env, "/dev/null", process.out_path, process.err_path);
  return process;
}

CliRun run_cli(const Sandbox& box, const std::vector<std::string>& args, const Env& env,
               const std::string& stdin_text) {
  const std::string tag = next_tag();
  auto in_path = box.write("cli-in-" + tag, stdin_text);
  auto out_path = box.path("cli-out-" + tag);
  auto err_path = box.path("cli-err-" + tag);

  CliRun run;
  pid_t pid = spawn_cli(args, env, in_path, out_path, err_path);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal gives -1 here, unlike in CliProcess::wait().
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

uid_t ordinary_user() { return ::geteuid() == 0 ? kOrdinaryUser : ::geteuid(); }

void hand_to_ordinary_user(const Sandbox& box) {
  // mkdtemp makes the folder with mode 0700, which would keep another user out of everything below
  // it.
  std::filesystem::permissions(box.root(), std::filesystem::perms(0755));
  if (::geteuid() != 0) return;
  // The iterator does not visit the root folder itself. lchown changes the links in sysbin, not
  // the system tools they point to.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(box.root()))
    if (::lchown(entry.path().c_str(), kOrdinaryUser, kOrdinaryUser) != 0) throw std::runtime_error("lchown failed");
}

bool as_ordinary_user(const std::function<bool()>& body) {
  if (::geteuid() != 0) return body();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after the user change the process may no longer change it.
    // body runs only if both calls worked.
    bool ok = ::setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 &&
              ::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 && body();
    // Leaves without running the exit handlers and static destructors copied from the test
    // process.
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::test
