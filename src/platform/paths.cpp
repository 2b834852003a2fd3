#include "platform/paths.hpp"

#include <filesystem>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"

namespace qv {

namespace {

// Joined with the platform's own separator, so the rules give the same text on any build.
std::string join(Platform platform, const std::string& base, const std::string& rest) {
  if (base.empty()) return "";
  const char separator = platform == Platform::windows ? '\\' : '/';
  if (base.back() == '/' || base.back() == '\\') return base + rest;
  return base + separator + rest;
}

// An XDG variable counts only when it holds an absolute path.
std::string xdg_dir(const Env& env, const char* var, const char* fallback_under_home) {
  if (auto v = env.get(var); v && !v->empty() && (*v)[0] == '/') return *v;
  return join(Platform::linux, env.home, fallback_under_home);
}

bool is_windows_absolute(const std::string& path) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\';
}

// The environment's value, as Windows derives it from the known folder at logon,
// when it holds an absolute path; else the known folder itself. The variable
// comes first because it is what a test or a launcher can point elsewhere.
std::string windows_dir(const Env& env, const char* var, const std::string& known) {
  if (auto v = env.get(var); v && is_windows_absolute(*v)) return *v;
  return known;
}

}  // namespace

AppPaths resolve_app_paths(Platform platform, const Env& env, const std::string& resource_dir,
                           const KnownFolders& known) {
  AppPaths p;
  p.resource_dir = resource_dir;
  const std::string id = kAppIdentifier;
  switch (platform) {
    case Platform::windows: {
      std::string roaming = windows_dir(env, "APPDATA", known.roaming_app_data);
      std::string local = windows_dir(env, "LOCALAPPDATA", known.local_app_data);
      p.config_dir = join(platform, roaming, id);
      p.cache_dir = join(platform, local, id);
      p.log_dir = join(platform, join(platform, local, id), "logs");
      break;
    }
    case Platform::macos:
      p.config_dir = join(platform, join(platform, env.home, "Library/Application Support"), id);
      p.cache_dir = join(platform, join(platform, env.home, "Library/Caches"), id);
      p.log_dir = join(platform, join(platform, env.home, "Library/Logs"), id);
      break;
    default:
      p.config_dir = join(platform, xdg_dir(env, "XDG_CONFIG_HOME", ".config"), id);
      p.cache_dir = join(platform, xdg_dir(env, "XDG_CACHE_HOME", ".cache"), id);
      p.log_dir = join(platform, join(platform, xdg_dir(env, "XDG_DATA_HOME", ".local/share"), id), "logs");
      break;
  }
  return p;
}

std::string default_resource_dir(const Env& env) {
  if (auto dir = env.get("QUILLMARSH_RESOURCE_DIR"); dir && !dir->empty()) return *dir;
  std::string exe = running_executable_path();
  if (exe.empty()) return "";
  return path_to_utf8(path_from_utf8(exe).parent_path());
}

}  // namespace qv
