#pragma once
// The backup made before any user file is edited: a copy beside the file named
// NAME.quillmarsh-YYYYmmdd-HHMMSS.bak (UTC), with "-2" … "-999" before ".bak"
// when that name is taken. Backups are never deleted.
#include <chrono>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qv {

// The backup's full path, or nothing when `path` is not an existing regular
// file. The content is copied and the owner's permissions only (group and
// others get none); a failure is an io error.
Result<std::optional<std::string>> backup_file(const std::string& path);
Result<std::optional<std::string>> backup_file(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace qv
