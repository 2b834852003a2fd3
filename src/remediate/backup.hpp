#pragma once
// The backup made before any user file is edited: a copy beside the file named
// NAME.quillmarsh-YYYYmmdd-HHMMSS.bak (UTC), with "-2" … "-999" before ".bak"
// when that name is taken. Backups are never deleted.
#include <chrono>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/registry.hpp"

namespace qv {

// The backup's full path, or nothing when `path` is not an existing regular
// file. The content is copied and the owner's permissions only (group and
// others get none); a failure is an io error.
Result<std::optional<std::string>> backup_file(const std::string& path);
Result<std::optional<std::string>> backup_file(const std::string& path, std::chrono::system_clock::time_point now);

// A registry value about to be rewritten, saved as a .reg file that puts it
// back when opened (or given to `reg import`): STEM.quillmarsh-YYYYmmdd-HHMMSS.reg
// (UTC) in `dir`, made when missing, with "-2" … "-999" before ".reg" when that
// name is taken. `reg_key` is the key's full name ("HKEY_CURRENT_USER\\Environment").
Result<std::string> backup_registry_value(const std::string& dir, const std::string& stem, const std::string& reg_key,
                                          const RegistryValue& value, std::chrono::system_clock::time_point now);
// The file's text as regedit writes it: UTF-16LE after a byte-order mark; a
// REG_EXPAND_SZ value as hex(2) bytes, so its references stay unexpanded.
std::string reg_file_content(const std::string& reg_key, const RegistryValue& value);

}  // namespace qv
