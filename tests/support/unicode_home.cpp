/*
 * Makes a temporary home whose path holds non-ASCII characters, and converts between its UTF-8
 * text and filesystem paths. The constructor sets root_ and home_; native() builds on home_,
 * path(), read() and write() go through native(), and env() takes its application folders from
 * path(). The destructor removes root_, and the home with it.
 */
#include "support/unicode_home.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace qv::test {

std::filesystem::path u8_path(std::string_view utf8) {
  // Plain char text would be read in the ANSI code page on Windows; char8_t text is taken as UTF-8
  // on every system.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string random_suffix() {
  std::random_device random;
  std::ostringstream out;
  out << std::hex << random() << random();
  return out.str();
}

}  // namespace

UnicodeHome::UnicodeHome() {
  root_ = std::filesystem::temp_directory_path() / u8_path("qv-unicode-" + random_suffix());
  const std::filesystem::path home = root_ / u8_path(kChineseUser);
  std::filesystem::create_directories(home);
  home_ = utf8_of(home);
}

UnicodeHome::~UnicodeHome() {
  // With an error code, a failed removal (a file still open on Windows, say) does not throw out of
  // the destructor, which would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string UnicodeHome::path(std::string_view relative) const { return utf8_of(native(relative)); }

std::filesystem::path UnicodeHome::native(std::string_view relative) const {
  const std::filesystem::path home = u8_path(home_);
  // Joining an empty path would leave a separator at the end, so the home is returned as it is.
  // make_preferred turns the slashes of ".local/share" into backslashes on Windows.
  return relative.empty() ? home : (home / u8_path(relative)).make_preferred();
}

void UnicodeHome::write(std::string_view relative, std::string_view content) const {
  const std::filesystem::path file = native(relative);
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so a read straight after sees the
  // whole content.
  std::ofstream(file, std::ios::binary) << content;
}

std::string UnicodeHome::read(std::string_view relative) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(native(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Env UnicodeHome::env() const {
  Env env;
  env.home = home_;
  env.vars["HOME"] = home_;
  env.vars["USERPROFILE"] = home_;
  env.vars["XDG_CONFIG_HOME"] = path(".config");
  env.vars["XDG_CACHE_HOME"] = path(".cache");
  env.vars["XDG_DATA_HOME"] = path(".local/share");
  env.vars["APPDATA"] = path("AppData/Roaming");
  env.vars["LOCALAPPDATA"] = path("AppData/Local");
  return env;
}

}  // namespace qv::test
