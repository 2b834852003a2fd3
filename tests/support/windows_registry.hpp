#pragma once
// For the tests that run on Windows (or Wine): the environment keys written and
// read with the registry's own calls, not through the code under test; a guard
// that puts a value back as it was; and a temporary folder of the test's own.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "platform/registry.hpp"

namespace qv::test {

struct StoredValue {
  DWORD type = REG_SZ;
  std::wstring text;
  bool operator==(const StoredValue&) const = default;
};

inline HKEY env_root(RegistryScope scope) {
  return scope == RegistryScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}
inline const wchar_t* env_subkey(RegistryScope scope) {
  return scope == RegistryScope::user ? L"Environment"
                                      : L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}

inline std::optional<StoredValue> read_env_value(RegistryScope scope, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(env_root(scope), env_subkey(scope), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<StoredValue> out;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) ==
        ERROR_SUCCESS) {
      text.resize(got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      out = StoredValue{type, text};
    }
  }
  RegCloseKey(key);
  return out;
}

inline bool write_env_value(RegistryScope scope, const std::wstring& name, const StoredValue& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(env_root(scope), env_subkey(scope), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(key, name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                           static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline void delete_env_value(RegistryScope scope, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(env_root(scope), env_subkey(scope), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

// A value of an environment key as it was before the test, put back (or
// removed again) when the test ends, however it ends.
class RestoredEnvValue {
 public:
  RestoredEnvValue(RegistryScope scope, std::wstring name)
      : scope_(scope), name_(std::move(name)), before_(read_env_value(scope_, name_)) {}
  RestoredEnvValue(const RestoredEnvValue&) = delete;
  RestoredEnvValue& operator=(const RestoredEnvValue&) = delete;
  ~RestoredEnvValue() {
    if (before_) write_env_value(scope_, name_, *before_);
    else delete_env_value(scope_, name_);
  }
  const std::optional<StoredValue>& before() const { return before_; }

 private:
  RegistryScope scope_;
  std::wstring name_;
  std::optional<StoredValue> before_;
};

// A variable of this process set for the test and put back after it.
class RestoredProcessVariable {
 public:
  RestoredProcessVariable(std::wstring name, const std::optional<std::wstring>& value) : name_(std::move(name)) {
    wchar_t buffer[32767];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name_.c_str(), buffer, 32767);
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) before_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
  }
  RestoredProcessVariable(const RestoredProcessVariable&) = delete;
  RestoredProcessVariable& operator=(const RestoredProcessVariable&) = delete;
  ~RestoredProcessVariable() { SetEnvironmentVariableW(name_.c_str(), before_ ? before_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> before_;
};

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            (L"qv-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(root_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // A folder inside, made; its path as UTF-8.
  std::string folder(const std::string& relative) const {
    auto path = root_ / path_from_utf8(relative);
    std::filesystem::create_directories(path);
    return path_to_utf8(path);
  }
  std::string root() const { return path_to_utf8(root_); }

 private:
  std::filesystem::path root_;
};

}  // namespace qv::test
