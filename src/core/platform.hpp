#pragma once
#include <string_view>

namespace qv {

// The platform the program was built for. Rule functions take it as a value so
// that the Windows and macOS branches can be exercised on any build machine.
enum class Platform { windows, macos, linux, unknown };

#if defined(_WIN32)
inline constexpr Platform kBuildPlatform = Platform::windows;
#elif defined(__APPLE__)
inline constexpr Platform kBuildPlatform = Platform::macos;
#elif defined(__linux__)
inline constexpr Platform kBuildPlatform = Platform::linux;
#else
inline constexpr Platform kBuildPlatform = Platform::unknown;
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kBuildArch = "x86";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

constexpr std::string_view platform_name(Platform p) {
  switch (p) {
    case Platform::windows: return "windows";
    case Platform::macos: return "macos";
    case Platform::linux: return "linux";
    default: return "unknown";
  }
}

}  // namespace qv
