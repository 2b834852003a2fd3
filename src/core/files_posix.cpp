/*
 * Creates a folder for the user alone, making its parents first with default permissions, and
 * tightens one the user already owns.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/files.hpp"
#include "core/fs_path.hpp"

namespace qv {

bool make_private_dir(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::path path = path_from_utf8(dir);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st {};
  // lstat does not follow links, so a link to a folder is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::chmod(dir.c_str(), 0700);
  return true;
}

}  // namespace qv
