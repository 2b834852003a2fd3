/*
 * Joins and splits UTF-8 path strings by way of std::filesystem::path.
 */
#include "core/fs_path.hpp"

namespace qv {

// An absolute `name` replaces `dir` instead of being appended.
std::string path_join(std::string_view dir, std::string_view name) {
  return path_to_utf8(path_from_utf8(dir) / path_from_utf8(name));
}

std::string path_file_name(std::string_view path) { return path_to_utf8(path_from_utf8(path).filename()); }

std::string path_extension(std::string_view path) { return path_to_utf8(path_from_utf8(path).extension()); }

}  // namespace qv
