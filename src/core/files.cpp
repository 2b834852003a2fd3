/*
 * Reads whole files under a size limit and answers simple questions about paths, reporting
 * problems as results or as false. read_regular_file does the reading, and read_text_file wraps it
 * for callers that need no reason for a failure.
 */
#include "core/files.hpp"

#include <filesystem>

#include "core/file_io.hpp"
#include "core/fs_path.hpp"

namespace qv {

namespace {

AppError read_error(const std::string& path, const std::string& cause) {
  return AppError::io("cannot read " + path + ": " + cause);
}

}  // namespace

Result<std::optional<std::string>> read_regular_file(const std::string& path, size_t max_bytes) {
  File file = File::open_regular(path);
  if (!file) {
    // A missing file is a success holding an empty optional, distinct from the error returned
    // below.
    if (file.failure().kind == FileFailure::Kind::missing) return std::optional<std::string>();
    return read_error(path, file.failure().reason);
  }
  // Refuses early, before any memory is reserved for the content.
  if (file.size() > max_bytes) return read_error(path, "larger than " + std::to_string(max_bytes) + " bytes");

  std::string content;
  content.reserve(static_cast<size_t>(file.size()));
  char buffer[65536];
  while (true) {
    auto n = file.read(buffer, sizeof buffer);
    if (!n) return read_error(path, file.failure().reason);
    if (*n == 0) break;
    // The file may grow while it is read.
    if (content.size() + *n > max_bytes)
      return read_error(path, "larger than " + std::to_string(max_bytes) + " bytes");
    content.append(buffer, *n);
  }
  return std::optional<std::string>(std::move(content));
}

std::optional<std::string> read_text_file(const std::string& path) {
  auto read = read_regular_file(path);
  if (!read) return std::nullopt;
  // An empty optional here means missing; an empty file gives an empty string.
  return *read;
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  // With an error code passed in, a failed lookup gives false. Links are followed.
  return std::filesystem::is_regular_file(path_from_utf8(path), ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path_from_utf8(path), ec);
}

std::string parent_dir(const std::string& path) { return path_to_utf8(path_from_utf8(path).parent_path()); }

}  // namespace qv
