/*
 * Works out what an Edge app window needs: the program's path from the registry, its arguments and
 * its profile folder.
 */
#include "shell/app_window.hpp"

#include <array>

#include "core/fs_path.hpp"
#include "core/text.hpp"

namespace qv::shell {

std::optional<std::string> find_edge(RegistryReader& registry) {
  static constexpr std::array kAppPaths = {
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
      "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
  };
  for (const char* key : kAppPaths) {
    auto value = registry.value(key, "");
    if (!value) continue;
    // The length check keeps a lone quote from counting as both ends of a pair.
    std::string program = trim(*value);
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
      program = program.substr(1, program.size() - 2);
    // The backslash makes a bare "msedge.exe" or "C:\notmsedge.exe" fail. Only the comparison is
    // in lower case; the path is returned as registered, without a check that the file exists.
    if (ascii_lower(program).ends_with("\\msedge.exe")) return program;
  }
  return std::nullopt;
}

std::vector<std::string> edge_app_arguments(const std::string& address, const std::string& profile_dir) {
  // Each element is one whole argument, unquoted even if the profile path has spaces.
  return {"--app=" + address, "--user-data-dir=" + profile_dir, "--no-first-run", "--no-default-browser-check"};
}

std::string app_window_profile_dir(const AppPaths& paths) {
  return paths.cache_dir.empty() ? "" : path_join(paths.cache_dir, "app-window");
}

}  // namespace qv::shell
