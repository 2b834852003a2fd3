#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files.hpp"
#include "remediate/remediate.hpp"
#include "remediate/user_files.hpp"

namespace qv {

Result<std::optional<std::string>> read_user_file(const std::string& path) { return read_regular_file(path); }

std::mutex& user_file_edit_mutex() {
  static std::mutex mutex;
  return mutex;
}

RemediateContext RemediateContext::for_machine(const AppConfig& config, const Env& env, Platform platform) {
  RemediateContext ctx;
  ctx.config = config;
  ctx.env = env;
  ctx.platform = platform;
  if (platform == Platform::windows) ctx.registry = make_registry_editor();
  ctx.directory_exists = [](const std::string& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec);
  };
  return ctx;
}

}  // namespace qv
