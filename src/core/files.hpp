#pragma once
// Small file-system questions asked all over the checks, answered without throwing.
#include <optional>
#include <string>

namespace qv {

// The whole file as bytes, or nothing when it cannot be read.
std::optional<std::string> read_text_file(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
std::string parent_dir(const std::string& path);

}  // namespace qv
