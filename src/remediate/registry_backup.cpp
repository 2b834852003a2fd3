// Registry values saved before a repair rewrites them, in the format Windows
// itself reads back: a .reg file.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/atomic_file.hpp"
#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "remediate/backup.hpp"
#include "remediate/user_files.hpp"

namespace qv {

namespace {

// Bounds the search for a free name: the first try has no number, the later ones end in -2 up to
// -999.
constexpr int kMaxSuffix = 999;
constexpr size_t kHexBytesPerLine = 24;

// The stamp has a resolution of one second, so backups made within the same second share it and
// need the numeric suffix.
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(now);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    char32_t c = decode_utf8_at(utf8, i, length);
    i += length;
    // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
    // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
    if (c > 0xFFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string little_endian(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// In a .reg file backslashes and quotes inside a string are escaped, so C:\a is written as
// "C:\\a".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "hex(2):" and the value's UTF-16LE bytes with their terminating NUL, wrapped
// as regedit wraps them (a trailing "\" continues the line).
std::string hex_expand_data(const std::string& text) {
  std::string bytes = little_endian(utf16(text) + u'\0');
  std::string out = "hex(2):";
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 0xF];
    // Leaves before the comma, so the last byte has none after it: "A" gives hex(2):41,00,00,00,
    // the letter and then the NUL.
    if (i + 1 == bytes.size()) break;
    out += ',';
    if ((i + 1) % kHexBytesPerLine == 0) out += "\\\r\n  ";
  }
  return out;
}

}  // namespace

// An expandable value is written as hex(2), the form for REG_EXPAND_SZ. A quoted string would be
// imported as REG_SZ, and its %NAME% references would no longer expand.
std::string reg_file_content(const std::string& reg_key, const RegistryValue& value) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[" + reg_key + "]\r\n" + quoted(value.name) + "=" +
                     (value.expandable ? hex_expand_data(value.raw) : quoted(value.raw)) + "\r\n\r\n";
  // The byte order mark is put in front after the conversion, because FF FE are raw bytes and not
  // UTF-8 text that utf16 could decode.
  return "\xFF\xFE" + little_endian(utf16(text));
}

// Takes user_file_edit_mutex itself, so the caller must not hold it. Returns the path of the new
// file.
Result<std::string> backup_registry_value(const std::string& dir, const std::string& stem, const std::string& reg_key,
                                          const RegistryValue& value, std::chrono::system_clock::time_point now) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(path_from_utf8(dir), ec);
  if (ec) return AppError::io("cannot create the backup folder " + redact(dir) + ": " + ec.message());
  const std::string content = reg_file_content(reg_key, value);
  const std::string base = stem + ".quillmarsh-" + utc_stamp(now);
  // Held from choosing the name to writing the file, so two repairs never share one.
  std::lock_guard lock(user_file_edit_mutex());
  for (int k = 1; k <= kMaxSuffix; ++k) {
    const fs::path candidate = path_from_utf8(dir) / path_from_utf8(base + (k == 1 ? "" : "-" + std::to_string(k)) + ".reg");
    const bool taken = fs::exists(candidate, ec);
    // A check that fails ends the search, so an unreadable folder is not mistaken for one with a
    // free name.
    if (ec) return AppError::io("cannot create a backup in " + redact(dir) + ": " + ec.message());
    // An existing backup is left as it is and the next number is tried.
    if (taken) continue;
    const std::string path = path_to_utf8(candidate);
    if (Status written = write_file_atomic(path, content); !written) return written.error();
    return path;
  }
  return AppError::io("cannot create a backup in " + redact(dir) + ": every name is taken");
}

}  // namespace qv
