/*
 * Finds a version number in free text and puts two versions in order. parse_version cuts out the
 * run of version characters that starts at the first digit and splits it into up to three numbers
 * and a suffix. compare_versions looks at the suffixes only when all three numbers are equal.
 */
#include "checks/version.hpp"

#include <cctype>
#include <vector>

namespace qv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_run_char(char c) {
  // The cast is needed because isalnum is undefined for negative values, which a char from
  // non-ASCII text can have.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}

std::optional<uint64_t> parse_number(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop below
  // cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// parts are views into s and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Pre-release precedence: numeric identifiers numerically and below
// alphanumeric ones; a shorter list of equal prefix sorts first.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  auto pa = split(a, '.'), pb = split(b, '.');
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    bool na = all_digits(pa[i]), nb = all_digits(pb[i]);
    if (na && nb) {
      // Without leading zeros, the longer digit string is the larger number and equal lengths
      // compare as text, so rc.2 sorts below rc.10 with no conversion that could overflow.
      if (pa[i].size() != pb[i].size()) return pa[i].size() <=> pb[i].size();
      if (auto c = pa[i].compare(pb[i]); c != 0) return c <=> 0;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pa[i].compare(pb[i]); c != 0) {
      return c <=> 0;
    }
  }
  return pa.size() <=> pb.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (suffix_mark) s += suffix_mark + suffix;
  return s;
}

std::optional<Version> parse_version(std::string_view text) {
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_digit(text[i]) && (i == 0 || !is_digit(text[i - 1]))) {
      start = i;
      break;
    }
  }
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = start;
  while (end < text.size() && is_run_char(text[end])) ++end;
  std::string_view run = text.substr(start, end - start);

  Version v;
  size_t cut = run.find_first_of("-+");
  std::string_view numbers = run.substr(0, cut);
  if (cut != std::string_view::npos) {
    // The first mark decides the kind: 1.2.0-rc.1+b5 is a pre-release with suffix rc.1+b5, while
    // 1.2.0+b-5 carries build metadata.
    v.suffix_mark = run[cut];
    v.suffix = std::string(run.substr(cut + 1));
  }
  auto parts = split(numbers, '.');
  // Missing numbers stay 0, so 14.5 becomes 14.5.0. Four numbers, or a part such as the x in
  // 1.2.x, give nullopt; the search does not go on to a later number.
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_number(parts[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Only a "-" suffix is a pre-release; build metadata ("+…") does not affect order.
  bool pre_a = a.suffix_mark == '-', pre_b = b.suffix_mark == '-';
  if (pre_a != pre_b) return pre_a ? std::strong_ordering::less : std::strong_ordering::greater;
  // Neither side is a pre-release, so 1.2.0 and 1.2.0+b5 compare as equal although their texts
  // differ.
  if (!pre_a) return std::strong_ordering::equal;
  std::string_view sa(a.suffix), sb(b.suffix);
  sa = sa.substr(0, sa.find('+'));  // a pre-release may carry build metadata too
  sb = sb.substr(0, sb.find('+'));
  return compare_prerelease(sa, sb);
}

}  // namespace qv
