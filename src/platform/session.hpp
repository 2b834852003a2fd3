#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "platform/os_version.hpp"
#include "process/runner.hpp"

namespace qv {

using EnvMap = std::map<std::string, std::string>;

// The environment a freshly opened terminal would see: the login shell's `env`
// output, or this process's environment when that cannot be had.
EnvMap login_shell_env(const Env& env);
// The parsing rules for `env` output (exposed for tests).
EnvMap parse_env_output(const std::string& text);

// How many login shells have been started (for measurements).
uint64_t login_shell_runs();

// One fresh-terminal view of the machine, for a group of lookups and runs that
// belong together (one environment check). The login shell is started at most
// once per session object, on first use; a new object sees PATH changes made since.
class FreshSession {
 public:
  explicit FreshSession(const Env& own) : own_(own) {}
  FreshSession(const FreshSession&) = delete;
  FreshSession& operator=(const FreshSession&) = delete;

  const Env& own() const { return own_; }
  const EnvMap& environment();

  struct Found {
    std::string path;
    bool only_in_extra_dirs = false;  // a new terminal would not find it by name
  };
  std::optional<Found> find(const std::string& name, const std::vector<std::string>& extra_dirs);
  std::optional<std::string> which(const std::string& name, const std::vector<std::string>& extra_dirs);
  Result<RunOutput> run(RunSpec spec);

 private:
  const Env& own_;
  std::once_flag once_;
  EnvMap fresh_;
};

std::optional<std::string> which_in_fresh_session(const std::string& name,
                                                  const std::vector<std::string>& extra_dirs,
                                                  const Env& env);
Result<RunOutput> run_in_fresh_session(RunSpec spec, const Env& env);
std::optional<std::string> npm_global_prefix(const Env& env);
// Where npm puts the commands of global packages: the prefix itself on Windows
// (its .cmd and .ps1 shims), the prefix's "bin" folder everywhere else.
std::string npm_global_bin_dir(const std::string& prefix, Platform platform);
// The first non-blank line of `npm prefix -g`, trimmed.
std::optional<std::string> npm_prefix_from_output(const std::string& text);
std::optional<std::string> find_on_path(const std::string& name, const std::vector<std::string>& dirs);

// PATH split at ":" (empty entries dropped).
std::vector<std::string> split_path_list(const std::string& path);

}  // namespace qv
