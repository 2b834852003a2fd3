// Linux and macOS take a path's bytes as they are, and the user's names are UTF-8.
#include "core/fs_path.hpp"

namespace qv {

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace qv
