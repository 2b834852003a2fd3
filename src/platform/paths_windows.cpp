/*
 * Asks the shell for the two application data folders and the system for the program's own path,
 * handing both on as UTF-8, with "" for what cannot be had.
 */
#include <windows.h>
#include <shlobj.h>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "platform/paths.hpp"

namespace qv {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) text = wide_to_utf8(path);
  // Freed on failure too, as the shell call requires; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return text;
}

}  // namespace

KnownFolders read_known_folders() {
  return {known_folder(FOLDERID_RoamingAppData), known_folder(FOLDERID_LocalAppData)};
}

std::string running_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    // A full buffer may have cut the name short: try again with more room.
    if (length < path.size()) {
      path.resize(length);
      return wide_to_utf8(path);
    }
    // The buffer doubles from 260 characters; one of 33280 that is still full ends the search.
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

}  // namespace qv
