#include <windows.h>

#include <filesystem>

#include "core/files.hpp"
#include "core/fs_path.hpp"

namespace qv {

// The program's folders live in the user's profile (LOCALAPPDATA), whose
// inherited access list already admits only the user, the system and the
// administrators: the owner-only part of the POSIX version has nothing to do
// here, and a folder elsewhere keeps the access its owner gave it.
bool make_private_dir(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path = path_from_utf8(dir);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Something already there must be a real folder, not a link to one elsewhere.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace qv
