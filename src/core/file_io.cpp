/*
 * Removes a path through std::filesystem, which also deletes an empty directory, and drops the
 * error code.
 */
#include "core/file_io.hpp"

#include <filesystem>
#include <system_error>

#include "core/fs_path.hpp"

namespace qv {

void remove_file_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path_from_utf8(path), ec);
}

}  // namespace qv
