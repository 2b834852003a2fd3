#include "platform/paths.hpp"

#include <filesystem>

namespace qv {

namespace {

std::string join(const std::string& base, const std::string& rest) {
  if (base.empty()) return "";
  return (std::filesystem::path(base) / rest).string();
}

// An XDG variable counts only when it holds an absolute path.
std::string xdg_dir(const Env& env, const char* var, const char* fallback_under_home) {
  if (auto v = env.get(var); v && !v->empty() && (*v)[0] == '/') return *v;
  return join(env.home, fallback_under_home);
}

}  // namespace

AppPaths resolve_app_paths(Platform platform, const Env& env, const std::string& resource_dir) {
  AppPaths p;
  p.resource_dir = resource_dir;
  const std::string id = kAppIdentifier;
  switch (platform) {
    case Platform::windows: {
      std::string roaming = env.get_or_empty("APPDATA");
      std::string local = env.get_or_empty("LOCALAPPDATA");
      p.config_dir = join(roaming, id);
      p.cache_dir = join(local, id);
      p.log_dir = join(join(local, id), "logs");
      break;
    }
    case Platform::macos:
      p.config_dir = join(join(env.home, "Library/Application Support"), id);
      p.cache_dir = join(join(env.home, "Library/Caches"), id);
      p.log_dir = join(join(env.home, "Library/Logs"), id);
      break;
    default:
      p.config_dir = join(xdg_dir(env, "XDG_CONFIG_HOME", ".config"), id);
      p.cache_dir = join(xdg_dir(env, "XDG_CACHE_HOME", ".cache"), id);
      p.log_dir = join(join(xdg_dir(env, "XDG_DATA_HOME", ".local/share"), id), "logs");
      break;
  }
  return p;
}

std::string default_resource_dir(const Env& env) {
  if (auto dir = env.get("QUILLMARSH_RESOURCE_DIR"); dir && !dir->empty()) return *dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.parent_path().string();
}

}  // namespace qv
