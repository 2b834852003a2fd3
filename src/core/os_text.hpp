#pragma once
// Text that crosses an operating-system call. The program's strings are UTF-8;
// Windows' wide calls take UTF-16, and a std::filesystem::path made from a
// plain std::string there goes through the ANSI code page, which mangles every
// name outside it. Paths are therefore made and read through these helpers.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// Invalid UTF-8 becomes U+FFFD, as does a lone surrogate the other way.
std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);
// The system's text for a Win32 error code (GetLastError, LSTATUS), without
// its line break, followed by the code itself.
std::string windows_error_text(unsigned long code);
#endif

}  // namespace qv
