// The environment keys through the registry's wide calls. Values are read and
// written as UTF-16 and handed to the rest of the program as UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "core/logging.hpp"
#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "platform/registry.hpp"

namespace qv {

namespace {

constexpr const wchar_t* kUserSubkey = L"Environment";
constexpr const wchar_t* kMachineSubkey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// reg.exe behind the administrator prompt: long enough for a person to read the prompt.
constexpr DWORD kElevatedWaitMs = 120'000;
// The limit holds for each window, not for the whole broadcast, so several slow windows add up.
constexpr UINT kBroadcastTimeoutMs = 5'000;

HKEY root_of(RegistryScope scope) { return scope == RegistryScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const wchar_t* subkey_of(RegistryScope scope) { return scope == RegistryScope::user ? kUserSubkey : kMachineSubkey; }

// Owns one registry handle and closes it on destruction, which lets the callers return early at
// any point. Copying is off because two owners would close the same handle twice. Call open or
// create once per object, since a second call would overwrite the handle.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (handle_) RegCloseKey(handle_);
  }
  LSTATUS open(HKEY root, const wchar_t* subkey, REGSAM access) {
    return RegOpenKeyExW(root, subkey, 0, access, &handle_);
  }
  // Opens the key when it exists and makes it otherwise; a key made here is kept across restarts.
  LSTATUS create(HKEY root, const wchar_t* subkey, REGSAM access) {
    return RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &handle_, nullptr);
  }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

// Works in two calls: the first measures, the second fills. With USERPROFILE as C:\Users\a,
// "%USERPROFILE%\bin" needs 15 characters with the NUL and comes back as the 14 of
// "C:\Users\a\bin". On failure the text is returned unexpanded.
std::wstring expand(const std::wstring& text) {
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring out(needed, L'\0');
  DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  // A count above the buffer's size means the expansion grew between the two calls and did not
  // fit.
  if (written == 0 || written > needed) return text;
  out.resize(written - 1);  // without the terminating NUL
  return out;
}

// A string value's data as text: the stored bytes may or may not end in NULs.
std::wstring data_text(const std::vector<BYTE>& data, DWORD size) {
  // The size is in bytes: "abc" stored with its NUL is 8 bytes, so 4 characters here and 3 after
  // the loop.
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Percent signs in a REG_SZ value are plain text, so only REG_EXPAND_SZ goes through expand().
RegistryValue make_value(const std::wstring& name, DWORD type, const std::wstring& text) {
  RegistryValue v;
  v.name = wide_to_utf8(name);
  v.raw = wide_to_utf8(text);
  v.expandable = type == REG_EXPAND_SZ;
  v.expanded = v.expandable ? wide_to_utf8(expand(text)) : v.raw;
  return v;
}

std::string key_text(RegistryScope scope) {
  return scope == RegistryScope::user ? kUserEnvironmentKey : kMachineEnvironmentKey;
}

// Each call that touches a key opens it anew with the access it needs, so no handle outlives a
// call. Reads turn failures into missing values, while changes report a reason. No change
// announces itself: broadcast_environment_change() is a separate step for the caller.
class WindowsRegistry : public RegistryEditor {
 public:
  std::vector<RegistryValue> values(RegistryScope scope) override {
    std::vector<RegistryValue> out;
    Key key;
    // A key that cannot be opened looks the same to the caller as one without values.
    if (key.open(root_of(scope), subkey_of(scope), KEY_READ) != ERROR_SUCCESS) return out;
    DWORD max_name = 0, max_data = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                         &max_data, nullptr, nullptr) != ERROR_SUCCESS)
      return out;
    // The longest name is reported in characters without its NUL, hence the extra one; the longest
    // data is reported in bytes.
    std::wstring name(max_name + 1, L'\0');
    std::vector<BYTE> data(max_data + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
      // Both sizes are overwritten by each call with the lengths of the value just read, so they
      // must be reset to the full room before the next.
      DWORD name_length = static_cast<DWORD>(name.size());
      DWORD size = static_cast<DWORD>(data.size());
      DWORD type = 0;
      LSTATUS rc = RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr, &type, data.data(), &size);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc == ERROR_MORE_DATA) {
        // The key grew since it was measured: measure again and read this index once more.
        RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                         &max_data, nullptr, nullptr);
        name.assign(max_name + 1, L'\0');
        data.assign(max_data + sizeof(wchar_t), 0);
        // The loop's ++index still runs after continue, so this step back repeats the same value.
        // At index 0 the unsigned counter wraps round and returns to 0.
        --index;
        continue;
      }
      // Any other error ends the walk but keeps the values gathered so far.
      if (rc != ERROR_SUCCESS) break;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      // The buffer may still hold the tail of a longer earlier name, so the name is cut at the
      // returned length.
      out.push_back(make_value(std::wstring(name.data(), name_length), type, data_text(data, size)));
    }
    return out;
  }

  // Asks the registry for the one name instead of going through all values as the base class does.
  // The registry ignores case itself. A value that is not text counts as absent.
  std::optional<RegistryValue> value(RegistryScope scope, const std::string& name) override {
    Key key;
    if (key.open(root_of(scope), subkey_of(scope), KEY_QUERY_VALUE) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring wide_name = utf8_to_wide(name);
    // A first guess that grows on demand: a value of 1200 bytes fails once, reports its size and
    // is read again into 1202 bytes. The loop covers a value that grows again between the calls.
    std::vector<BYTE> data(512);
    for (;;) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      LSTATUS rc = RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, data.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        data.resize(size + sizeof(wchar_t));
        continue;
      }
      if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
      // The name as the key spells it is the one asked for, up to case; keep the caller's.
      return make_value(wide_name, type, data_text(data, size));
    }
  }

  Status set_user_expand_value(const std::string& name, const std::string& raw) override {
    Key key;
    // Creates the key if needed, so the first user variable can be written too.
    if (LSTATUS rc = key.create(HKEY_CURRENT_USER, kUserSubkey, KEY_SET_VALUE); rc != ERROR_SUCCESS)
      return AppError::io("cannot open " + std::string(kUserEnvironmentKey) + ": " + windows_error_text(rc));
    const std::wstring text = utf8_to_wide(raw);
    // The registry wants bytes with the terminating NUL counted: "a;b" is (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    LSTATUS rc = RegSetValueExW(key.get(), utf8_to_wide(name).c_str(), 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (rc != ERROR_SUCCESS)
      return AppError::io("cannot write " + name + " in " + kUserEnvironmentKey + ": " + windows_error_text(rc));
    return ok_status();
  }

  Status delete_user_value(const std::string& name) override {
    Key key;
    if (LSTATUS rc = key.open(HKEY_CURRENT_USER, kUserSubkey, KEY_SET_VALUE); rc != ERROR_SUCCESS)
      return AppError::io("cannot open " + std::string(kUserEnvironmentKey) + ": " + windows_error_text(rc));
    LSTATUS rc = RegDeleteValueW(key.get(), utf8_to_wide(name).c_str());
    // A value that is already gone is reported as a failure, with a text of its own.
    if (rc == ERROR_FILE_NOT_FOUND) return AppError::io("value not found");
    if (rc != ERROR_SUCCESS)
      return AppError::io("cannot delete " + name + " in " + kUserEnvironmentKey + ": " + windows_error_text(rc));
    return ok_status();
  }

  // Changing the machine key takes administrator rights, so the deletion is handed to an elevated
  // reg.exe. The call blocks while the prompt is open and then waits for the program; only exit
  // code 0 counts as success.
  Status delete_machine_value(const std::string& name) override {
    wchar_t system_dir[MAX_PATH];
    UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
    // When the buffer is too small the call returns the room it needs, so a length of MAX_PATH or
    // more means no path was written.
    if (length == 0 || length >= MAX_PATH) return AppError::io("cannot find the system folder");
    // The full path: a reg.exe in the current folder or on PATH is never the one run elevated.
    const std::wstring program = std::wstring(system_dir, length) + L"\\reg.exe";
    // The quotes keep the space in "Session Manager" inside one argument. /f skips reg.exe's own
    // question, which nobody could answer in a hidden window.
    const std::wstring arguments = L"delete \"" + utf8_to_wide(kMachineEnvironmentKey) + L"\" /v \"" + utf8_to_wide(name) +
                                   L"\" /f";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The first flag yields the process handle waited on below, the second has the launch
    // completed before the call returns, and the third keeps Windows from showing its own error
    // boxes.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
      DWORD error = GetLastError();
      if (error == ERROR_CANCELLED) return AppError::other("the administrator prompt was refused");
      return AppError::other("cannot run reg.exe as administrator: " + windows_error_text(error));
    }
    // The launch can succeed without giving a handle, and then the outcome cannot be learned.
    if (!info.hProcess) return AppError::other("reg.exe as administrator: no process to wait for");
    DWORD waited = WaitForSingleObject(info.hProcess, kElevatedWaitMs);
    DWORD exit_code = 1;
    bool have_code = waited == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &exit_code);
    // Closing the handle does not stop reg.exe, so after a timeout the value may still be deleted
    // later.
    CloseHandle(info.hProcess);
    if (waited == WAIT_TIMEOUT) return AppError::other("reg.exe as administrator did not finish");
    if (!have_code) return AppError::other("reg.exe as administrator: its result is unknown");
    if (exit_code != 0)
      return AppError::other("reg.exe could not delete the value (exit code " + std::to_string(exit_code) + ")");
    return ok_status();
  }

  // The text "Environment" tells the receivers which setting changed; Explorer reloads its
  // variables on it.
  Status broadcast_environment_change() override {
    DWORD_PTR result = 0;
    // A window that does not answer within the time is skipped rather than waited for.
    if (SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                            SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &result) == 0) {
      DWORD error = GetLastError();
      if (error == ERROR_TIMEOUT) return AppError::other("no answer within 5 s");
      return AppError::other(windows_error_text(error));
    }
    return ok_status();
  }
};

// Any key, named as "HKCU\\…", "HKCR\\…" or "HKLM\\…".
class WindowsRegistryReader : public RegistryReader {
 public:
  std::optional<std::string> value(const std::string& key, const std::string& name) override {
    HKEY root = nullptr;
    std::string subkey;
    // The prefix must match exactly, case and backslash included: "HKCU\Software\X" gives the user
    // root and "Software\X", while "HKEY_CURRENT_USER\Software\X" matches none and yields nothing.
    for (auto [prefix, handle] : {std::pair{"HKCU\\", HKEY_CURRENT_USER}, std::pair{"HKCR\\", HKEY_CLASSES_ROOT},
                                  std::pair{"HKLM\\", HKEY_LOCAL_MACHINE}}) {
      if (key.rfind(prefix, 0) == 0) {
        root = handle;
        subkey = key.substr(std::string(prefix).size());
        break;
      }
    }
    if (!root) return std::nullopt;
    Key opened;
    if (opened.open(root, utf8_to_wide(subkey).c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring wide_name = utf8_to_wide(name);
    std::vector<BYTE> data(512);
    // Grows the buffer as WindowsRegistry::value does, until the data fits.
    for (;;) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      // An empty name is the key's default value, as RegQueryValueExW takes it.
      LSTATUS rc = RegQueryValueExW(opened.get(), wide_name.empty() ? nullptr : wide_name.c_str(), nullptr, &type,
                                    data.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        data.resize(size + sizeof(wchar_t));
        continue;
      }
      if (rc != ERROR_SUCCESS) return std::nullopt;
      // A value of another type still exists ("URL Protocol" is one whose presence is what counts).
      if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
      // Returned as stored: references in a REG_EXPAND_SZ value stay unexpanded here.
      return wide_to_utf8(data_text(data, size));
    }
  }
};

}  // namespace

// The object holds no open key or cached value, so separate instances read the same current
// registry.
std::shared_ptr<RegistryEditor> make_registry_editor() { return std::make_shared<WindowsRegistry>(); }

std::shared_ptr<RegistryReader> make_registry_reader() { return std::make_shared<WindowsRegistryReader>(); }

}  // namespace qv
