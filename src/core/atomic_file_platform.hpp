#pragma once
// The part of write_file_atomic each system does its own way; only
// atomic_file*.cpp include this.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv::atomic_file_platform {

// Writes `content` over `target` (a link at that name already resolved)
// through a temporary file beside it. `forced_mode` set: the file gets exactly
// that mode; else an existing file keeps its own.
Status replace(const std::string& target, std::string_view content, std::optional<unsigned> forced_mode);

// The test seam: fail after the temporary file was written, before the rename.
bool fail_before_rename();

}  // namespace qv::atomic_file_platform
