#pragma once
// Small file-system questions asked all over the checks, answered without throwing.
#include <cstddef>
#include <optional>
#include <string>

#include "core/fs_path.hpp"
#include "core/result.hpp"

namespace qv {

// No file of the user's that we read (start-up files, settings, certificate
// files) is anywhere near this size; a bigger one is refused, not loaded.
inline constexpr size_t kMaxUserFileBytes = 8 * 1024 * 1024;

// Reads a whole regular file. It is opened without blocking and checked after
// opening, so a FIFO, a device or a folder is refused instead of waited on, and
// a file over `max_bytes` is refused. A missing file gives nothing; any other
// problem is an io error naming the file.
Result<std::optional<std::string>> read_regular_file(const std::string& path,
                                                     size_t max_bytes = kMaxUserFileBytes);

// The whole file as bytes, or nothing when it is missing or cannot be read as above.
std::optional<std::string> read_text_file(const std::string& path);
// Creates `dir` (and missing parents) and makes it owner-only (0700). A folder
// that exists and belongs to someone else is left as it is. On Windows the
// folder is created and nothing more: the user's profile, where the program's
// folders live, already admits no other user.
bool make_private_dir(const std::string& dir);

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
std::string parent_dir(const std::string& path);

}  // namespace qv
