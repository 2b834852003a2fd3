/*
 * Works on UTF-8 text, URLs, hexadecimal and UTC times without keeping state between calls. The
 * UTF-8 routines all rest on utf8_sequence_length, which judges the bytes at one index; its 0
 * makes validation fail, while repair, counting, decoding and case folding move on by one byte.
 * Decoding in turn feeds the Unicode trim and the case folding, which maps each code point and
 * encodes it again. For display, a URL loses its credentials first and then goes through redact.
 */
#include "core/text.hpp"

#include <algorithm>

#include "core/redact.hpp"

namespace qv {

// `i` must be below s.size(): the lead byte is read before any length check.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // E0 9F BF would spell 0x7FF, which fits in two bytes, so the second byte starts at 0xA0.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    // F4 90 80 80 would be 0x110000, one past the last code point.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read; a sequence cut off by the end of the text
  // yields 0.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return len;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping a single byte lets a valid character right after a broken sequence survive: E2 82
      // 41 gives two replacements, then "A".
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

size_t utf8_length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t n = utf8_sequence_length(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::string trim(std::string_view text) {
  const char* ws = " \t\r\n\f\v";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

std::string format_utc(std::time_t time, const char* format) {
  std::tm tm{};
#ifdef _WIN32
  ::gmtime_s(&tm, &time);  // Windows has no gmtime_r; its gmtime_s takes the result first
#else
  ::gmtime_r(&time, &tm);
#endif
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &tm);
  // strftime returns 0 when the result and its terminator do not fit in 64 bytes, so such a format
  // gives an empty string.
  return std::string(text, length);
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up do not become negative indexes.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

char32_t decode_utf8_at(std::string_view text, size_t i, size_t& length) {
  length = utf8_sequence_length(text, i);
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    // A length of 1, not 0, keeps callers that step by it moving.
    default: length = 1; return 0xFFFD;
  }
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // `begin` at text.size() means nothing visible was found yet. Each visible character moves `end`
  // past itself, so inner white space stays and a blank text gives an empty view.
  size_t begin = text.size(), end = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    if (!is_unicode_whitespace(decode_utf8_at(text, i, length))) {
      if (begin == text.size()) begin = i;
      end = i + length;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string without_url_credentials(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const size_t host_start = scheme_end + 3;
  // Without a delimiter find_first_of returns npos, which min turns into the text's end. An "@" in
  // a path or query lies beyond this bound and is left alone.
  const size_t authority_end = std::min(url.find_first_of("/?#\\", host_start), url.size());
  const size_t at = url.substr(host_start, authority_end - host_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(host_start + at + 1));
}

std::string shown_url(std::string_view url) { return redact(without_url_credentials(url)); }

namespace {

char32_t simple_upper(char32_t c) {
  // For blocks where capital and small letters alternate: 0x101 becomes 0x100 when even is upper,
  // 0x13A becomes 0x139 when odd is.
  auto pair_upper = [](char32_t ch, bool even_is_upper) {
    return ((ch % 2 == 0) == even_is_upper) ? ch : ch - 1;
  };
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, sitting among the letters.
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x12F) return pair_upper(c, true);
  // 0x130 and 0x131, the dotted and dotless i, are not a pair and stay as they are.
  if (c >= 0x132 && c <= 0x137) return pair_upper(c, true);
  if (c >= 0x139 && c <= 0x148) return pair_upper(c, false);
  if (c >= 0x14A && c <= 0x177) return pair_upper(c, true);
  if (c >= 0x179 && c <= 0x17E) return pair_upper(c, false);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  // Subtracting 0x20 would give the unassigned 0x3A2; this way both small sigmas fold to 0x3A3.
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c >= 0x3CD && c <= 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x460 && c <= 0x481) return pair_upper(c, true);
  if (c >= 0x48A && c <= 0x4BF) return pair_upper(c, true);
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string fold_case_windows(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      // Copied raw because decoding would turn different invalid bytes into the same U+FFFD.
      out += text[i++];
      continue;
    }
    size_t decoded = 0;
    append_utf8(out, simple_upper(decode_utf8_at(text, i, decoded)));
    i += length;
  }
  return out;
}

}  // namespace qv
