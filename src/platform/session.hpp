#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "platform/os_version.hpp"
#include "platform/registry.hpp"
#include "process/runner.hpp"

namespace qv {

using EnvMap = EnvVars;

// The environment a freshly opened terminal would see. Windows: built from the
// registry's environment keys (windows_session_env); elsewhere the login shell's.
// Falls back to this process's environment when neither can be had.
EnvMap fresh_session_env(const Env& env, Platform platform = kBuildPlatform,
                         std::shared_ptr<RegistryEnvironment> registry = nullptr);

// The login shell's `env` output, or this process's environment when that cannot be had.
EnvMap login_shell_env(const Env& env);

// What Windows gives a newly started session: the variables it sets for the
// logged-on user (taken from `own`: USERPROFILE, APPDATA, …), then the machine
// key's values, then the user key's, each REG_EXPAND_SZ value expanded against
// what is set so far; the user Path is appended to the machine Path.
EnvMap windows_session_env(RegistryEnvironment& registry, const Env& own);
// Windows' expansion of %NAME% references: a name that is not set stays as written.
std::string expand_env_references(std::string_view text, const EnvVars& vars);
// The parsing rules for `env` output (exposed for tests).
EnvMap parse_env_output(const std::string& text);

// How many login shells have been started (for measurements).
uint64_t login_shell_runs();

// One fresh-terminal view of the machine, for a group of lookups and runs that
// belong together (one environment check). The login shell is started at most
// once per session object, on first use; a new object sees PATH changes made since.
class FreshSession {
 public:
  // The registry is Windows' source of the fresh environment; without one a
  // Windows session uses the real registry of this build.
  explicit FreshSession(const Env& own, Platform platform = kBuildPlatform,
                        std::shared_ptr<RegistryEnvironment> registry = nullptr)
      : own_(own), platform_(platform), registry_(std::move(registry)) {}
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
  Platform platform_;
  std::shared_ptr<RegistryEnvironment> registry_;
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
// The first `dir/candidate` that is a regular file, trying each directory in
// order with the candidates of executable_names.
std::optional<std::string> find_on_path(const std::string& name, const std::vector<std::string>& dirs,
                                        Platform platform = kBuildPlatform, std::string_view pathext = {});
// The file names a bare command name may have: itself; on Windows the name with
// each PATHEXT extension (".COM;.EXE;.BAT;.CMD" when unset), or the name alone when
// it already ends in one of them. npm's shell-script shim without an extension
// beside codex.cmd is thus never taken for the command on Windows.
std::vector<std::string> executable_names(const std::string& name, Platform platform, std::string_view pathext);
// A program given as a path rather than a name to look up: "/…"; on Windows also
// "C:\…", "\\server\…" and any name with a folder separator in it.
bool names_a_path(const std::string& program, Platform platform);

// PATH split at ":", on Windows at ";" (empty entries dropped).
std::vector<std::string> split_path_list(const std::string& path, Platform platform = kBuildPlatform);

}  // namespace qv
