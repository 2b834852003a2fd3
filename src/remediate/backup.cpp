#include "remediate/backup.hpp"

#include <filesystem>

#include "core/file_io.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxSuffix = 999;

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  return format_utc(std::chrono::system_clock::to_time_t(now), "%Y%m%d-%H%M%S");
}

AppError os_error(const std::string& what, const std::string& path, const FileFailure& failure) {
  return AppError::io(what + " " + path + ": " + failure.reason);
}

Status copy_bytes(File& from, File& to, const std::string& source, const std::string& backup) {
  char buffer[64 * 1024];
  for (;;) {
    auto n = from.read(buffer, sizeof buffer);
    if (!n) return os_error("cannot read", source, from.failure());
    if (*n == 0) return ok_status();
    if (!to.write_all(std::string_view(buffer, *n))) return os_error("cannot write", backup, to.failure());
  }
}

// Creates the first free backup name exclusively, so two backups in the same
// second (or two writers at once) never share a file.
File create_backup(const fs::path& dir, const std::string& stem, std::string& chosen) {
  File file;
  for (int k = 1; k <= kMaxSuffix; ++k) {
    std::string name = stem + (k == 1 ? "" : "-" + std::to_string(k)) + ".bak";
    chosen = path_to_utf8(dir / path_from_utf8(name));
    file = File::create_new(chosen, 0600);
    if (file || file.failure().kind != FileFailure::Kind::exists) break;
  }
  return file;
}

}  // namespace

Result<std::optional<std::string>> backup_file(const std::string& path) {
  return backup_file(path, std::chrono::system_clock::now());
}

Result<std::optional<std::string>> backup_file(const std::string& path, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const fs::path source = path_from_utf8(path);
  if (!fs::is_regular_file(source, ec)) return std::optional<std::string>();

  std::string name = path_to_utf8(source.filename());
  if (name.empty()) name = "file";
  fs::path dir = source.has_parent_path() ? source.parent_path() : fs::path(".");

  // Opened without blocking and checked again: it may have been swapped for a
  // FIFO or a device since the check above.
  File from = File::open_regular(path);
  if (!from) {
    if (from.failure().kind == FileFailure::Kind::not_regular)
      return AppError::io("cannot read " + path + ": not a regular file");
    return os_error("cannot read", path, from.failure());
  }
  std::string backup;
  File to = create_backup(dir, name + ".quillmarsh-" + utc_stamp(now), backup);
  if (!to) return os_error("cannot create backup of", path, to.failure());

  Status copied = copy_bytes(from, to, path, backup);
  // Owner-only whatever the original allowed: the files we back up may hold a
  // key (config.toml, a start-up file's exports), and a backup lingers.
  if (copied && !to.set_mode(from.mode() & 0700))
    copied = os_error("cannot set permissions of", backup, to.failure());
  // The backup must be on disk before the original is replaced.
  if (copied && !to.flush()) copied = os_error("cannot flush", backup, to.failure());
  from.close();
  if (!to.close() && copied) copied = os_error("cannot write", backup, to.failure());
  if (!copied) {
    remove_file_quietly(backup);
    return copied.error();
  }
  return std::optional<std::string>(backup);
}

}  // namespace qv
