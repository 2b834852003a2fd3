#include "core/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace qv {

std::optional<std::string> Env::get(const std::string& name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

std::string Env::get_or_empty(const std::string& name) const {
  return get(name).value_or("");
}

Env Env::from_process() {
  Env env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string line(*entry);
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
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

bool is_env_var_name(std::string_view name) {
  auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !start(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}

std::string expand_home(const std::string& path, const std::string& home) {
  if (path.empty() || path[0] != '~' || home.empty()) return path;
  size_t rest = 1;
  while (rest < path.size() && (path[rest] == '/' || path[rest] == '\\')) ++rest;
  std::string tail = path.substr(rest);
  if (tail.empty()) return home;
  std::string joined = home;
  if (joined.back() != '/' && joined.back() != '\\') joined += '/';
  return joined + tail;
}

std::string home_display(const std::string& path, const std::string& home) {
  if (home.empty()) return path;
  std::string base = home;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return path;
  char sep = path[base.size()];
  if (sep != '/' && sep != '\\') return path;
  std::string rest = path.substr(base.size() + 1);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return "~/" + rest;
}

}  // namespace qv
