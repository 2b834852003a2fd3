/*
 * Both overloads resolve a symbolic link first, since a rename onto the link's own name would
 * replace the link, and then call the platform's replace. They differ only in the mode they hand
 * on. The flag kept here is read back by replace just before its rename.
 */
#include "core/atomic_file.hpp"

#include <atomic>
#include <filesystem>

#include "core/atomic_file_platform.hpp"
#include "core/fs_path.hpp"

namespace qv {

namespace {

std::atomic<bool> g_fail_before_rename{false};

// The file that is really replaced: the target of a symbolic link, else the path itself.
std::string real_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given = path_from_utf8(path);
  // If the check itself fails, is_symlink gives false and the path is used as given.
  if (!fs::is_symlink(given, ec)) return path;
  fs::path resolved = fs::weakly_canonical(given, ec);
  return ec ? path : path_to_utf8(resolved);
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view content) {
  return atomic_file_platform::replace(real_target(path), content, std::nullopt);
}

Status write_file_atomic(const std::string& path, std::string_view content, unsigned mode) {
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600 becomes
  // 0600.
  return atomic_file_platform::replace(real_target(path), content, mode & 07777);
}

namespace atomic_file_testing {
void set_fail_before_rename(bool fail) { g_fail_before_rename.store(fail); }
}  // namespace atomic_file_testing

bool atomic_file_platform::fail_before_rename() { return g_fail_before_rename.load(); }

}  // namespace qv
