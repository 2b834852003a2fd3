/*
 * Asks Windows for the message of an error code, converts it to UTF-8 and trims its ending.
 */
#include <windows.h>

#include "core/fs_path.hpp"
#include "core/os_text.hpp"

namespace qv {

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, so
  // LocalFree must release it after the conversion.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? wide_to_utf8(std::wstring_view(buffer, length)) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Without a system text, code 5 gives "error (5)".
  return (text.empty() ? "error" : text) + " (" + std::to_string(code) + ")";
}

}  // namespace qv
