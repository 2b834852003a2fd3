/*
 * Copies the process environment into an Env once, then settles the home directory from that copy,
 * while process_variable asks the live environment each time.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/env.hpp"

extern char** environ;

namespace qv {

Env Env::from_process() {
  Env env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string line(*entry);
    // The first "=" splits the entry, so "A=b=c" gives A the value "b=c".
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // emplace keeps the first of two entries with the same name.
    env.vars.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  if (auto home = env.get("HOME"); home && !home->empty()) {
    env.home = *home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    env.home = pw->pw_dir;
  }
  return env;
}

std::optional<std::string> Env::process_variable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace qv
