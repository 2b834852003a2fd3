// Basic URL parser of the WHATWG URL Standard for absolute URLs (no base URL
// and no state override). The state machine is written as one function per
// stretch of the input (scheme, authority, host, path, query, fragment); each
// follows the standard's states for that stretch.
#include "net/url.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "net/idna.hpp"

namespace qv {

namespace {

// ---- character classes ------------------------------------------------------

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that passed is_hex: OR-ing 0x20 folds upper to lower case, so 'F'
// becomes 'f' and gives 5 + 10 = 15, but any other character would give a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Checked against an opaque host as written, and through is_forbidden_domain_char against a domain
// after percent-decoding and ASCII conversion. These characters would change where the host ends
// when the URL is written out and parsed again.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Stricter than the opaque host check because a domain has already been decoded once: a '%' still
// present here is a literal one, and the caller rejects the host instead of escaping it.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- percent-encode sets (bytes >= 0x80 are in every set) ----------------------

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

using EncodeSet = bool (*)(unsigned char);

// The byte must be unsigned: with a signed char, c >> 4 would be negative for bytes from 0x80 up
// and would index before the table. 0xE9 gives "%E9".
void percent_encode_byte(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void append_encoded(std::string_view text, EncodeSet set, std::string& out) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (set(c)) {
      percent_encode_byte(c, out);
    } else {
      out += ch;
    }
  }
}

std::string encoded(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_encoded(text, set, out);
  return out;
}

// Never fails: a '%' without two hex digits after it is copied as it stands, so "%4" and "%zz"
// survive unchanged. The result can hold any byte, including NUL and broken UTF-8, so parse_host
// repairs and checks it afterwards.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- IPv4 -------------------------------------------------------------------------

// Values at or above this bound fail every IPv4 check, so larger numbers are
// clamped to it instead of overflowing.
constexpr uint64_t kIpv4Overflow = uint64_t{1} << 40;

// One part of an IPv4 address in decimal, octal (leading "0") or hex (leading "0x"), so "0x7f",
// "0177" and "127" are all 127. A bare "0x" is 0 because no digits remain after the prefix, while
// "08" is nullopt because 8 is no octal digit.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    // Clamping after each digit keeps value at 2^40 or less before the next multiplication, so the
    // product stays near 2^44 and a digit string of any length fits in 64 bits.
    if (value >= kIpv4Overflow) value = kIpv4Overflow;
  }
  return value;
}

// Splits on "." dropping one trailing empty part; nullopt when there are more
// than `limit` parts (counting stops early so long inputs stay cheap).
std::optional<std::vector<std::string_view>> split_dots(std::string_view text, size_t limit) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    // One part beyond the limit is tolerated while scanning because it may be the empty one after
    // a trailing dot: "1.2.3.4." splits into five parts and is cut back to four below.
    if (parts.size() > limit + 1) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A lone empty part is kept, so an empty text yields one empty part, which parse_ipv4_number
  // then rejects.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > limit) return std::nullopt;
  return parts;
}

// Decides whether a domain has to be an IPv4 address. Once this is true, parse_host fails if
// parse_ipv4 does, so "1.2.3.4.5" or "foo.1" is an invalid host and not a name.
bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  std::string_view rest = domain;
  if (rest.back() == '.') rest.remove_suffix(1);  // one trailing dot is ignored
  size_t dot = rest.rfind('.');
  std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // Plain digits count even when they are no valid number: "09" is bad octal, yet it must be
  // caught here so that the host is refused and not taken for a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text, 4);
  if (!parts) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : *parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last stands for exactly one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills all the bytes the others leave over. With two parts, as in "127.1", the
  // limit is 2^(8*3), and the result is 127 << 24 plus 1, which is 127.0.0.1. With four parts the
  // limit is 256, with one it is 2^32.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

// ---- IPv6 -------------------------------------------------------------------------

using Ipv6 = std::array<uint16_t, 8>;

// Takes the text between the brackets. piece is the index of the next 16-bit group to fill, and
// compress remembers the index just after "::", so that the groups read later can be moved to the
// end once their number is known.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Reading past the end gives NUL, which allows lookahead without bounds checks; eof() tells that
  // apart from a real NUL in the input.
  auto at = [&](size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  auto eof = [&] { return p >= in.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up one group itself, so it always stands for at least one zero group.
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave it open how many zeros each one stands for.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + static_cast<uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof()) {
      if (length == 0) return std::nullopt;
      // The digits before the dot were read as hex, so step back and read them again as decimal.
      p -= length;
      // The dotted form fills two groups, so it can start at index 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          uint32_t number = static_cast<uint32_t>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (!eof() && at(p) == ':') {
      ++p;
      // A single colon must be followed by another group, so "1:" fails. In "1::" the second colon
      // is still unread here, and the next round takes it as the compression.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the groups read after "::" to the end, last one first, leaving zeros in the gap. For
  // "::1", compress is 1 and piece is 2, so the one group at index 1 is swapped with index 7.
  // Without "::", exactly eight groups are required.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<size_t> compress;
  // Starting at 1 means a single zero group is never compressed, and the strict comparison below
  // keeps the earlier of two runs of equal length.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // In the middle of an address the previous group has already written its colon, so one more
      // completes the "::"; at the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    for (uint16_t v = address[i]; v != 0; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
    out += hex.empty() ? "0" : hex;
    if (i != 7) out += ':';
  }
  return out;
}

// ---- domains ----------------------------------------------------------------------

bool has_xn_label(std::string_view domain) {
  for (size_t start = 0; start <= domain.size();) {
    std::string_view label = domain.substr(start, 4);
    if (label.size() == 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-')
      return true;
    size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU rewrites the whole name once per label, so its time grows with the
// square of the name's length. Longer names are converted in pieces of whole
// labels. Only the Bidi rule looks across labels: when the name has a
// right-to-left label, each piece carries one more such label (U+05D0,
// ASCII "xn--4db") so that ICU applies the rule to the piece's labels too.
constexpr size_t kIcuPiece = 1024;

// Cuts the name at dots, converts each piece and joins the results with the same dots. A failure
// in one piece fails the whole name.
std::optional<std::string> icu_to_ascii_in_pieces(std::string_view name) {
  const bool bidi = is_bidi_domain(name);
  constexpr std::string_view kRtlLabel = ".\xD7\x90";
  constexpr std::string_view kRtlAscii = ".xn--4db";
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = name.size();
    if (end - start > kIcuPiece) {
      // Prefer the last dot within the next kIcuPiece bytes. If the current label is longer than
      // that, run on to its end instead, because a label cut in two would be converted as two
      // different names.
      end = name.rfind('.', start + kIcuPiece);
      if (end == std::string_view::npos || end < start) end = name.find('.', start + kIcuPiece);
      if (end == std::string_view::npos) end = name.size();
    }
    std::string piece(name.substr(start, end - start));
    if (bidi) piece += kRtlLabel;
    auto ascii = icu_to_ascii(piece);
    if (!ascii) return std::nullopt;
    if (bidi) {
      // The helper label must come back exactly as it was added, at the very end; only then can it
      // be cut off without touching the piece's own labels.
      if (ascii->size() < kRtlAscii.size() ||
          ascii->compare(ascii->size() - kRtlAscii.size(), kRtlAscii.size(), kRtlAscii) != 0)
        return std::nullopt;
      ascii->resize(ascii->size() - kRtlAscii.size());
    }
    out += *ascii;
    if (end == name.size()) return out;
    out += '.';
    start = end + 1;
  }
}

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength
// off, CheckBidi and CheckJoiners on, non-transitional.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> ascii;
  if (is_ascii(domain) && !has_xn_label(domain)) {
    // For ASCII without Punycode labels the mapping is plain lower-casing.
    ascii = ascii_lower(domain);
  } else if (domain.size() <= kIcuPiece) {
    ascii = icu_to_ascii(domain);
  } else {
    ascii = icu_to_ascii_in_pieces(domain);
  }
  // An empty result is no valid domain. It can arise from non-empty input, since the mapping drops
  // some characters entirely, such as the soft hyphen.
  if (!ascii || ascii->empty()) return std::nullopt;
  return ascii;
}

// ---- the parser --------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The escaped spellings count too, because a percent-encoded dot is left encoded in the path and
// would otherwise slip past the dot handling.
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_lower(s) == "%2e";
}
// The length test spares long segments the lower-casing; the longest match, "%2e%2e", has six
// characters.
bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A cursor p_ moves forward over s_ while url_ is filled in. The scheme must come first, since the
// later steps ask url_.special() which slashes, host rules and encode sets apply. An instance is
// good for one run, because run() moves the result out.
class Parser {
 public:
  explicit Parser(std::string input) : s_(std::move(input)) {}

  std::optional<Url> run() {
    if (!parse_scheme()) return std::nullopt;
    bool ok;
    if (url_.scheme == "file") {
      ok = parse_file();
    } else if (url_.special()) {
      // Special schemes take any number of slashes or backslashes here, including none, so
      // "http:example.com" and "http:\\\\example.com" both reach the same authority.
      skip_slashes();
      ok = parse_authority() && parse_path_start();
    } else if (peek() == '/') {
      ++p_;
      if (peek() == '/') {
        ++p_;
        ok = parse_authority() && parse_path_start();
      } else {
        ok = parse_path();
      }
    } else {
      parse_opaque_path();
      ok = true;
    }
    if (!ok) return std::nullopt;
    return std::move(url_);
  }

 private:
  bool eof() const { return p_ >= s_.size(); }
  // The end of input and a NUL in the input both read as NUL, so code that must tell them apart
  // asks eof() first.
  char peek() const { return eof() ? '\0' : s_[p_]; }
  bool is_slash(char c) const { return c == '/' || (url_.special() && c == '\\'); }

  bool parse_scheme() {
    if (eof() || !is_alpha(s_[0])) return false;  // no base URL to fall back on
    size_t i = 0;
    while (i < s_.size() && (is_alnum(s_[i]) || s_[i] == '+' ||
                             s_[i] == '-' || s_[i] == '.'))
      ++i;
    if (i >= s_.size() || s_[i] != ':') return false;
    url_.scheme = ascii_lower(std::string_view(s_).substr(0, i));
    p_ = i + 1;
    return true;
  }

  void skip_slashes() {
    while (!eof() && (s_[p_] == '/' || s_[p_] == '\\')) ++p_;
  }

  // Finds the end without moving p_, which lets parse_file_host look at the text and still hand it
  // to the path parser.
  size_t authority_end() const {
    size_t i = p_;
    while (i < s_.size() && !is_slash(s_[i]) && s_[i] != '?' && s_[i] != '#') ++i;
    return i;
  }

  bool parse_authority() {
    size_t end = authority_end();
    std::string_view authority = std::string_view(s_).substr(p_, end - p_);
    // The last '@' ends the credentials, but the first ':' within them starts the password, so
    // "u:p:q@h" has user "u" and password "p%3Aq".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      size_t colon = userinfo.find(':');
      url_.username = encoded(userinfo.substr(0, colon), in_userinfo_set);
      if (colon != std::string_view::npos)
        url_.password = encoded(userinfo.substr(colon + 1), in_userinfo_set);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return false;
    }
    // Leaves the cursor on the delimiter, which is where parse_path_start expects it.
    p_ = end;
    return parse_host_and_port(authority);
  }

  bool parse_host_and_port(std::string_view text) {
    // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the colon after the
    // ']' starts the port.
    bool inside_brackets = false;
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '[') inside_brackets = true;
      if (text[i] == ']') inside_brackets = false;
      if (text[i] == ':' && !inside_brackets) {
        colon = i;
        break;
      }
    }
    std::string_view host_text = text.substr(0, colon);
    // An empty host is allowed only for a scheme that is not special and only without a port.
    if (host_text.empty() && (colon != std::string_view::npos || url_.special())) return false;
    auto host = parse_host(host_text, !url_.special());
    if (!host) return false;
    url_.host = std::move(*host);
    if (colon == std::string_view::npos) return true;
    return parse_port(text.substr(colon + 1));
  }

  bool parse_port(std::string_view digits) {
    if (digits.empty()) return true;
    uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
      // Checked after each digit so that value cannot overflow; leading zeros are harmless, and
      // "0080" is 80.
      if (value > 65535) return false;
    }
    if (default_port(url_.scheme) != value) url_.port = static_cast<uint16_t>(value);
    return true;
  }

  bool parse_file() {
    url_.host = "";
    if (peek() == '/' || peek() == '\\') {
      ++p_;
      if (peek() == '/' || peek() == '\\') {
        ++p_;
        return parse_file_host();
      }
    }
    return parse_path();
  }

  bool parse_file_host() {
    size_t end = authority_end();
    std::string_view buffer = std::string_view(s_).substr(p_, end - p_);
    // A drive letter where the host would be belongs to the path.
    if (is_windows_drive_letter(buffer)) return parse_path();
    if (!buffer.empty()) {
      auto host = parse_host(buffer, false);
      if (!host) return false;
      url_.host = *host == "localhost" ? "" : std::move(*host);
    }
    p_ = end;
    return parse_path_start();
  }

  bool parse_path_start() {
    if (url_.special()) {
      if (is_slash(peek())) ++p_;
      return parse_path();
    }
    if (eof()) return true;
    if (peek() == '?' || peek() == '#') {
      parse_query_and_fragment();
      return true;
    }
    if (peek() == '/') ++p_;
    return parse_path();
  }

  void shorten_path() {
    auto& path = url_.path;
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  // Collects one segment at a time, already encoded, and stores it at each slash or at the end of
  // the path. Dot segments are resolved on the way: "/a/b/../c" stores a and b, drops b, then
  // stores c.
  bool parse_path() {
    std::string buffer;
    while (true) {
      char c = peek();
      bool end_of_segment = eof() || is_slash(c) || c == '?' || c == '#';
      if (!end_of_segment) {
        append_encoded(std::string_view(&s_[p_], 1), in_path_set, buffer);
        ++p_;
        continue;
      }
      bool slash = !eof() && is_slash(c);
      if (is_double_dot(buffer)) {
        shorten_path();
        // A dot segment at the very end leaves an empty segment behind, which keeps the trailing
        // slash: "/a/.." becomes "/" and "/a/." becomes "/a/".
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) url_.path.emplace_back();
      } else {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer))
          buffer[1] = ':';
        url_.path.push_back(std::move(buffer));
      }
      buffer.clear();
      if (slash) {
        ++p_;
        continue;
      }
      parse_query_and_fragment();
      return true;
    }
  }

  // The path is kept as one string in path[0], with slashes and dots left alone, as in "mailto:"
  // URLs.
  void parse_opaque_path() {
    url_.opaque_path = true;
    std::string path;
    while (!eof() && peek() != '?' && peek() != '#') {
      char c = s_[p_];
      if (c == ' ') {
        // A space just before the query or fragment would vanish on re-parsing.
        char next = p_ + 1 < s_.size() ? s_[p_ + 1] : '\0';
        path += next == '?' || next == '#' ? "%20" : " ";
      } else {
        append_encoded(std::string_view(&s_[p_], 1), in_c0_control_set, path);
      }
      ++p_;
    }
    url_.path.push_back(std::move(path));
    parse_query_and_fragment();
  }

  // At "?", "#" or the end of the input.
  void parse_query_and_fragment() {
    if (peek() == '?') {
      ++p_;
      size_t hash = s_.find('#', p_);
      size_t end = hash == std::string::npos ? s_.size() : hash;
      // A query that is present but empty is still set, so a bare "?" survives in href(); the
      // fragment is treated the same way.
      url_.query = encoded(std::string_view(s_).substr(p_, end - p_),
                           url_.special() ? in_special_query_set : in_query_set);
      p_ = end;
    }
    if (peek() == '#') {
      url_.fragment = encoded(std::string_view(s_).substr(p_ + 1), in_fragment_set);
      p_ = s_.size();
    }
  }

  // The parser owns its text because the views taken during parsing point into it; it must not
  // change while run() is working.
  std::string s_;
  size_t p_ = 0;
  Url url_;
};

// Leading and trailing C0 controls and spaces go, then every tab and newline.
std::string prepare(std::string_view input) {
  size_t b = 0, e = input.size();
  while (b < e && is_c0_or_space(static_cast<unsigned char>(input[b]))) ++b;
  while (e > b && is_c0_or_space(static_cast<unsigned char>(input[e - 1]))) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (!is_tab_or_newline(input[i])) out += input[i];
  return valid_utf8(out) ? out : to_valid_utf8(out);
}

}  // namespace

// Compares exactly, so the scheme has to be in lower case, as parse_scheme leaves it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Returns the serialized host: IPv6 in brackets and shortened, IPv4 as four decimal parts, or an
// ASCII domain. With is_opaque, names and numbers are only checked and escaped, so "0x7f.1" stays
// as it is, where a domain would become 127.0.0.1.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    return encoded(input, in_c0_control_set);
  }
  // Decoding comes before the domain and IPv4 checks so that they see the real characters:
  // "%3127.0.0.1" is recognized as 127.0.0.1.
  std::string decoded = percent_decode(input);
  if (!valid_utf8(decoded)) decoded = to_valid_utf8(decoded);
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

std::optional<Url> parse_url(std::string_view input) { return Parser(prepare(input)).run(); }

bool is_loopback_host(std::string_view host) {
  // Expects the form parse_host returns, with lower-case names and brackets around IPv6.
  if (host == "localhost" || host == "[::1]") return true;
  // A serialised host that is an IPv4 address is exactly four dotted decimal
  // numbers; parse_ipv4 would also take shorter forms, so insist on four.
  if (std::count(host.begin(), host.end(), '.') != 3) return false;
  if (host.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  auto address = parse_ipv4(host);
  return address && (*address >> 24) == 127;
}

}  // namespace qv
