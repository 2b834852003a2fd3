#include <windows.h>

#include "core/env.hpp"
#include "core/fs_path.hpp"
#include "core/file_io.hpp"

namespace qv {

Env Env::from_process() {
  Env env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // NUL-separated "name=value" entries ending with an empty one. Entries
    // that begin with "=" are the per-drive current folders ("=C:=C:\x"), not variables.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      std::string line = wide_to_utf8(entry);
      auto eq = line.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      env.vars.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    FreeEnvironmentStringsW(block);
  }
  if (auto home = env.get("USERPROFILE"); home && !home->empty()) {
    env.home = *home;
  } else if (auto drive = env.get("HOMEDRIVE"), path = env.get("HOMEPATH"); drive && path && !path->empty()) {
    env.home = *drive + *path;
  }
  return env;
}

std::optional<std::string> Env::process_variable(const std::string& name) {
  const std::wstring wide_name = utf8_to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return wide_to_utf8(value);
    }
    value.resize(length);  // the size it needs, with its terminating NUL
  }
}

}  // namespace qv
