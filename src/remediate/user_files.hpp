#pragma once
// Reading and editing the user's start-up files (inside the remediate service).
#include <mutex>
#include <optional>
#include <string>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv {

// The whole file; nothing when it does not exist; an io error when it exists
// but cannot be read.
Result<std::optional<std::string>> read_user_file(const std::string& path);

// Held across one backup-read-write of a user file, so two commands editing
// the same file at once never lose each other's change.
std::mutex& user_file_edit_mutex();

// A path that does not depend on the current folder: "/…", or "C:\…" / "\\server\share" on Windows.
bool is_absolute_path(Platform platform, const std::string& path);
// A line break or other control character: in a start-up file line it would start another command.
bool has_control_character(const std::string& text);

}  // namespace qv
