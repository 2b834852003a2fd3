/*
 * Asks ntdll for the version numbers and the process token for elevation. version() and build()
 * each make their own rtl_version() call and share no state. A lookup or call that fails comes out
 * as nothing, never as a made-up number.
 */
#include <windows.h>

#include "platform/os_version.hpp"

namespace qv {

namespace {

// RtlGetVersion has no import library entry in every toolchain; ntdll is in
// every process, so it is looked up there.
std::optional<RTL_OSVERSIONINFOW> rtl_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  auto get_version = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get_version) return std::nullopt;
  RTL_OSVERSIONINFOW info{};
  // RtlGetVersion reads this size to tell which structure it was given, so it is set before the
  // call.
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return std::nullopt;  // STATUS_SUCCESS is 0
  return info;
}

}  // namespace

std::optional<std::string> WindowsOsVersionSource::version() {
  auto info = rtl_version();
  if (!info) return std::nullopt;
  return std::to_string(info->dwMajorVersion) + "." + std::to_string(info->dwMinorVersion) + "." +
         std::to_string(info->dwBuildNumber);
}

std::optional<uint64_t> WindowsOsVersionSource::build() {
  auto info = rtl_version();
  // A build of 0 counts as unknown here, while version() would still print it as the third part.
  if (!info || info->dwBuildNumber == 0) return std::nullopt;
  return info->dwBuildNumber;
}

std::optional<bool> WindowsOsVersionSource::elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  // Closed before the outcome is looked at, so the token is released on both paths.
  CloseHandle(token);
  if (!known) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

std::unique_ptr<OsVersionSource> native_os_version_source() { return std::make_unique<WindowsOsVersionSource>(); }

}  // namespace qv
