#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform.hpp"

namespace qv {

// Whether two variable names are the same variable: byte for byte on Unix-like
// systems, ignoring ASCII letter case on Windows (`Path` is `PATH` there).
bool same_env_name(Platform platform, std::string_view a, std::string_view b);

// Orders variable names by their platform's rule, so a map keyed by it finds,
// replaces and merges names the way that platform's processes do.
struct EnvNameLess {
  using is_transparent = void;
  Platform platform = kBuildPlatform;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Variables of one environment; the map carries its platform's name rule.
using EnvVars = std::map<std::string, std::string, EnvNameLess>;

// The machine as the backend sees it: environment variables and the home
// directory. Everything reads the machine through this seam so that tests can
// run against a sandbox home with a crafted environment.
struct Env {
  EnvVars vars;
  std::string home;  // empty when unknown

  // An empty environment with the name rule of `platform` (tests of another platform's rules).
  static Env for_platform(Platform platform);
  Platform platform() const { return vars.key_comp().platform; }

  std::optional<std::string> get(const std::string& name) const;
  // Value of a variable, or "" when unset.
  std::string get_or_empty(const std::string& name) const;

  // The real process environment; home from HOME (USERPROFILE on Windows),
  // else the password database.
  static Env from_process();
  // One variable of the process environment as it is now (the only other
  // place that reads it).
  static std::optional<std::string> process_variable(const std::string& name);
};

// A variable name as shells accept it: a letter or "_", then letters, digits or "_".
bool is_env_var_name(std::string_view name);

// "~" followed by any "/" or "\" is replaced by the home directory; other text
// is returned unchanged, as is everything when the home is unknown. Below a
// Windows home (backslashes only) the rest is written with backslashes.
std::string expand_home(const std::string& path, const std::string& home);

// A path under the home directory is shown as "~/rest" with forward slashes.
std::string home_display(const std::string& path, const std::string& home);

}  // namespace qv
