/*
 * Sets up what the repairs run with and how they add lines to a user's file. Appending holds one
 * process-wide lock from the backup through the read to the atomic write, so two edits that take
 * that lock cannot lose each other's lines. The context is built per platform: Windows gets a
 * registry editor and, when a settings folder resolves, a backup folder inside it.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/redact.hpp"
#include "platform/paths.hpp"
#include "remediate/backup.hpp"
#include "remediate/remediate.hpp"
#include "remediate/user_files.hpp"

namespace qv {

Result<std::optional<std::string>> read_user_file(const std::string& path) { return read_regular_file(path); }

std::mutex& user_file_edit_mutex() {
  static std::mutex mutex;
  return mutex;
}

Result<std::optional<std::string>> append_lines_after_backup(const std::string& file,
                                                             const std::vector<std::string>& lines) {
  // The mutex is not recursive, so a caller must not hold it already.
  std::lock_guard lock(user_file_edit_mutex());
  QV_TRY(backup, backup_file(file));
  std::error_code ec;
  std::filesystem::create_directories(path_from_utf8(file).parent_path(), ec);
  if (ec) return AppError::io("cannot create the folder of " + redact(file) + ": " + ec.message());
  QV_TRY(text, read_user_file(file));
  // A missing file counts as empty. Text "a" plus the line "b" gives "a\nb\n"; without the added
  // break the two would join into "ab".
  std::string content = text->value_or("");
  if (!content.empty() && content.back() != '\n') content += '\n';
  for (const auto& line : lines) content += line + "\n";
  if (Status written = write_file_atomic(file, content); !written) return written.error();
  return *backup;
}

RemediateContext RemediateContext::for_machine(const AppConfig& config, const Env& env, Platform platform) {
  RemediateContext ctx;
  ctx.config = config;
  ctx.env = env;
  ctx.platform = platform;
  if (platform == Platform::windows) {
    ctx.registry = make_registry_editor();
    std::string settings = resolve_app_paths(platform, env, "", read_known_folders()).config_dir;
    if (!settings.empty()) ctx.backup_dir = settings + "\\backups";
  }
  ctx.directory_exists = [](const std::string& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(path_from_utf8(dir), ec);
  };
  return ctx;
}

}  // namespace qv
