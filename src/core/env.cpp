#include "core/env.hpp"

#include <algorithm>

namespace qv {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool EnvNameLess::operator()(std::string_view a, std::string_view b) const {
  if (platform != Platform::windows) return a < b;
  // Windows folds case when it compares names; letters outside ASCII do not
  // occur in the names the program looks up, so folding ASCII is enough.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ascii_upper(x) < ascii_upper(y); });
}

bool same_env_name(Platform platform, std::string_view a, std::string_view b) {
  EnvNameLess less{platform};
  return !less(a, b) && !less(b, a);
}

Env Env::for_platform(Platform platform) {
  Env env;
  env.vars = EnvVars(EnvNameLess{platform});
  return env;
}

std::optional<std::string> Env::get(const std::string& name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

std::string Env::get_or_empty(const std::string& name) const {
  return get(name).value_or("");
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
  // A home written with backslashes only is a Windows one (a Unix home always
  // holds a "/"): the rest is written its way too, so a path shown to the user
  // or compared with a Windows one does not mix the two separators.
  const bool windows_home = home.find('\\') != std::string::npos && home.find('/') == std::string::npos;
  const char separator = windows_home ? '\\' : '/';
  if (windows_home) std::replace(tail.begin(), tail.end(), '/', '\\');
  std::string joined = home;
  if (joined.back() != '/' && joined.back() != '\\') joined += separator;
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
