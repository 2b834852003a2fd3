#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string suffix;  // pre-release or build text after the first "-" or "+"
  char suffix_mark = 0;  // '-' or '+', 0 without suffix

  std::string to_string() const;  // "22.11.0", with "-rc.1" style suffix when present
};

// Finds a version anywhere in a text: 'v22.11.0', 'codex-cli 0.58.0', '14.5'.
std::optional<Version> parse_version(std::string_view text);

// Numbers first; a pre-release sorts below the release; suffixes by
// semantic-versioning precedence.
std::strong_ordering compare_versions(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare_versions(a, b) < 0; }

}  // namespace qv
