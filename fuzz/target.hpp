#pragma once
// One fuzz target per parser of outside input.
//
// Built for libFuzzer (scripts/fuzz), QV_FUZZ_TARGET(name) opens the
// LLVMFuzzerTestOneInput of a program of its own. In the normal build it opens
// a named function instead, registered with the replay program that runs every
// target over its seed corpus and regression inputs (a CTest).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "config/app_config.hpp"

namespace qv::fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);
bool register_target(const char* name, TargetFunction function);

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first NUL byte: two texts for targets that take two.
std::pair<std::string_view, std::string_view> split_at_nul(std::string_view input);

// A property of the code under test does not hold: prints what and aborts, so
// the fuzzer keeps the input and the replay fails.
[[noreturn]] void violated(const char* target, const std::string& what);

// The preset compiled into the program, read once.
const AppConfig& bundled_config();

// A private folder for targets that read files, removed when the program ends.
const std::filesystem::path& scratch_dir();

// Writes `content` to `path` whole (folders created).
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace qv::fuzz

#define QV_FUZZ_CHECK(target, condition, what)            \
  do {                                                    \
    if (!(condition)) ::qv::fuzz::violated(target, what); \
  } while (0)

#ifdef QV_FUZZ_ENGINE
#define QV_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define QV_FUZZ_TARGET(name)                                                                      \
  static int qv_fuzz_##name(const uint8_t* data, size_t size);                                  \
  [[maybe_unused]] static const bool qv_fuzz_registered_##name =                                \
      ::qv::fuzz::register_target(#name, qv_fuzz_##name);                                       \
  static int qv_fuzz_##name(const uint8_t* data, size_t size)
#endif
