#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The machine as the backend sees it: environment variables and the home
// directory. Everything reads the machine through this seam so that tests can
// run against a sandbox home with a crafted environment.
struct Env {
  std::map<std::string, std::string> vars;
  std::string home;  // empty when unknown

  std::optional<std::string> get(const std::string& name) const;
  // Value of a variable, or "" when unset.
  std::string get_or_empty(const std::string& name) const;

  // The real process environment; home from HOME, else the password database.
  static Env from_process();
  // One variable of the process environment as it is now (the only other
  // place that reads it).
  static std::optional<std::string> process_variable(const std::string& name);
};

// A variable name as shells accept it: a letter or "_", then letters, digits or "_".
bool is_env_var_name(std::string_view name);

// "~" followed by any "/" or "\" is replaced by the home directory; other text
// is returned unchanged, as is everything when the home is unknown.
std::string expand_home(const std::string& path, const std::string& home);

// A path under the home directory is shown as "~/rest" with forward slashes.
std::string home_display(const std::string& path, const std::string& home);

}  // namespace qv
