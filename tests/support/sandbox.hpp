#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/env.hpp"

namespace qv::test {

// A temporary home directory, removed at the end of the test. Every test that
// touches files or runs programs works inside one.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

  // Writes a file (folders created); `executable` sets mode 0755.
  std::filesystem::path write(const std::string& relative, const std::string& content,
                              bool executable = false) const;
  std::string read(const std::string& relative) const;

  // Symlinks to basic system tools (sh, cat, sleep, …) but no node, npm or CLIs.
  std::string sysbin() const { return (root_ / "sysbin").string(); }

  // An environment with only HOME, PATH (sysbin) and the XDG dirs inside the sandbox.
  Env env() const;

 private:
  std::filesystem::path root_;
};

std::string read_file(const std::filesystem::path& path);

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the built program with exactly the given environment and optional stdin text.
CliRun run_cli(const Sandbox& box, const std::vector<std::string>& args, const Env& env,
               const std::string& stdin_text = "");

#ifndef _WIN32
#include <sys/types.h>

// The built program running in the background: signal it, then wait for it.
struct CliProcess {
  pid_t pid = -1;
  std::filesystem::path out_path;
  std::filesystem::path err_path;

  std::string err() const { return read_file(err_path); }
  // Waits for the end; the exit code, or 128 + the signal that ended it.
  int wait() const;
};

CliProcess start_cli(const Sandbox& box, const std::vector<std::string>& args, const Env& env);

// Read-only files and folders stop an ordinary user, never root, which is how
// the suite runs in CI. These run a check as an ordinary user all the same.
inline constexpr uid_t kOrdinaryUser = 65534;  // "nobody"
// The user a check runs as: "nobody" under root, else the current user.
uid_t ordinary_user();
// Gives the sandbox's folders to that user (the root folder readable by all),
// so that it can reach the files the check is about.
void hand_to_ordinary_user(const Sandbox& box);
// Runs `body` as that user: in a child process as "nobody" when the tests run
// as root, else right here. True when it returned true. `body` reports through
// its result only: the child's test assertions are not seen.
bool as_ordinary_user(const std::function<bool()>& body);

#endif

}  // namespace qv::test
