/*
 * Finds the program's own file through the /proc/self/exe link and reports no known folders.
 */
#include <filesystem>

#include "platform/paths.hpp"

namespace qv {

KnownFolders read_known_folders() { return {}; }

std::string running_executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.string();
}

}  // namespace qv
