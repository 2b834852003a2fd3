#include "support/wine_gaps.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv::test {

std::string windows_piece_name(WindowsPiece piece) {
  switch (piece) {
    case WindowsPiece::icu_dll: return "icu.dll";
    case WindowsPiece::msiexec: return "msiexec";
    case WindowsPiece::powershell: return "PowerShell";
    case WindowsPiece::appx: return "Appx";
    case WindowsPiece::webview2: return "WebView2";
    case WindowsPiece::tcp_owner: return "owning processes in its TCP table";
  }
  return "?";
}

#ifdef _WIN32
namespace {
// Wine's ntdll carries an export of its own; Windows' does not.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace
#endif

bool windows_piece_missing(WindowsPiece piece) {
#ifdef _WIN32
  auto system_file = [](const wchar_t* name) {
    wchar_t path[MAX_PATH];
    return SearchPathW(nullptr, name, nullptr, MAX_PATH, path, nullptr) != 0;
  };
  switch (piece) {
    case WindowsPiece::icu_dll: {
      HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (icu) FreeLibrary(icu);
      return icu == nullptr;
    }
    // Wine's own msiexec cannot install Node.js's package the way Windows does.
    case WindowsPiece::msiexec: return under_wine() || !system_file(L"msiexec.exe");
    case WindowsPiece::powershell: return under_wine() || !system_file(L"powershell.exe");
    case WindowsPiece::appx:
    case WindowsPiece::webview2: return true;
    // Wine lists every listening socket with process 0 as its owner.
    case WindowsPiece::tcp_owner: return under_wine();
  }
  return true;
#else
  (void)piece;
  return false;
#endif
}

}  // namespace qv::test
