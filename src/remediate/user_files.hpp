#pragma once
// Reading and editing the user's start-up files (inside the remediate service).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv {

// The whole file; nothing when it does not exist; an io error when it exists
// but cannot be read.
Result<std::optional<std::string>> read_user_file(const std::string& path);

// Held across one backup-read-write of a user file, so two commands editing
// the same file at once never lose each other's change.
std::mutex& user_file_edit_mutex();

// Appends whole lines to a start-up file after backing it up (its folder made when missing),
// under user_file_edit_mutex, and writes it whole; the backup's path, if the file existed.
Result<std::optional<std::string>> append_lines_after_backup(const std::string& file,
                                                             const std::vector<std::string>& lines);

// A path that does not depend on the current folder: "/…", or "C:\…" / "\\server\share" on Windows.
bool is_absolute_path(Platform platform, const std::string& path);
// A line break or other control character: in a start-up file line it would start another command.
bool has_control_character(const std::string& text);

}  // namespace qv
