#pragma once
// A sandbox home whose user folder is named in Chinese, as it is on a machine
// whose account is called 张三: every path the program builds from it holds
// characters outside any ANSI code page but the Chinese one. Portable (no
// POSIX or Windows calls), so the same test runs on Linux and on Windows.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/env.hpp"

namespace qv::test {

// The user folder's name, and its UTF-16 form written out so that a check
// against it does not depend on the conversion under test.
inline constexpr std::string_view kChineseUser = "\xE5\xBC\xA0\xE4\xB8\x89";  // 张三
inline constexpr std::wstring_view kChineseUserWide = L"\u5F20\u4E09";

class UnicodeHome {
 public:
  // <temp>/qv-unicode-<random>/张三, created empty; removed with everything in it.
  UnicodeHome();
  ~UnicodeHome();
  UnicodeHome(const UnicodeHome&) = delete;
  UnicodeHome& operator=(const UnicodeHome&) = delete;

  // UTF-8 text, as the program keeps paths.
  const std::string& home() const { return home_; }
  std::string path(std::string_view relative) const;
  // The same place as a path, built from char8_t text and not through the
  // program's own helpers.
  std::filesystem::path native(std::string_view relative = {}) const;

  // Writes a file below the home (folders created) and reads one back, byte for byte.
  void write(std::string_view relative, std::string_view content) const;
  std::string read(std::string_view relative) const;

  // An environment with only the home: HOME and USERPROFILE, and the XDG and
  // Windows application folders inside it.
  Env env() const;

 private:
  std::filesystem::path root_;
  std::string home_;
};

// A path from UTF-8 text the way the standard offers it, for checks.
std::filesystem::path u8_path(std::string_view utf8);

}  // namespace qv::test
