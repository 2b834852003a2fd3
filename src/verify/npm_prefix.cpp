// Where npm puts global commands, guessed without running npm: what the
// diagnoses name when a freshly installed command is not found.
#include <filesystem>
#include <sstream>

#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "verify/diagnosis.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string without_quotes(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// The first non-empty `prefix = …` line of ~/.npmrc; comments start with "#" or ";".
std::optional<std::string> npmrc_prefix(const std::string& home) {
  if (home.empty()) return std::nullopt;
  std::istringstream in(read_text_file(path_join(home, ".npmrc")).value_or(""));
  for (std::string line; std::getline(in, line);) {
    std::string text = trim(line);
    if (!text.empty() && (text[0] == '#' || text[0] == ';')) continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos || trim(text.substr(0, eq)) != "prefix") continue;
    std::string value = expand_home(without_quotes(trim(text.substr(eq + 1))), home);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

bool exists(const fs::path& path, bool directory) {
  std::error_code ec;
  return directory ? fs::is_directory(path, ec) : fs::exists(path, ec);
}

}  // namespace

std::optional<std::string> guess_npm_prefix(const Env& env, Platform platform) {
  for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
    std::string value = env.get_or_empty(name);
    if (!trim(value).empty()) return expand_home(value, env.home);
  }
  if (auto prefix = npmrc_prefix(env.home)) return prefix;
  if (!env.home.empty() && exists(path_from_utf8(env.home) / ".npm-global", true))
    return path_join(env.home, ".npm-global");
  if (platform == Platform::windows) {
    std::string app_data = env.get_or_empty("APPDATA");
    if (trim(app_data).empty()) return std::nullopt;
    return app_data + "\\npm";
  }
  if (exists("/opt/homebrew/bin/npm", false)) return std::string("/opt/homebrew");
  return std::string("/usr/local");
}

DiagnoseHost diagnose_host(const Env& env) {
  // The same lookup a shell makes, so a folder counts only when a terminal there would start the tool.
  auto holds = [](const std::string& dir, const std::string& binary) { return find_on_path(binary, {dir}).has_value(); };
  return DiagnoseHost{kBuildPlatform, guess_npm_prefix(env), proxy_settings(env), holds};
}

}  // namespace qv
