#include "core/scrub.hpp"

#include <cstdint>
#include <utility>

#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '_';
}

// A gateway that shows the key as "sk-ab****wxyz" reveals its two ends.
bool is_masked_form(std::string_view word, std::string_view secret) {
  size_t first = word.find('*');
  if (first == std::string_view::npos) return false;
  std::string_view head = word.substr(0, first);
  std::string_view tail = word.substr(word.rfind('*') + 1);
  return head.size() + tail.size() > 3 && secret.starts_with(head) && secret.ends_with(tail);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape at `at` stands for, and its length; a plain byte stands
// for itself. Only escapes that yield one byte are read (the keys we guard are
// ASCII; a "\u" escape above 0x7F never spells one of their bytes).
std::pair<int, size_t> byte_at(std::string_view text, size_t at) {
  const char c = text[at];
  auto hex_pair = [&](size_t from) {
    if (from + 1 >= text.size()) return -1;
    int hi = hex_value(text[from]), lo = hex_value(text[from + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
  };
  if (c == '%') {
    if (int v = hex_pair(at + 1); v >= 0) return {v, 3};
  } else if (c == '\\' && at + 1 < text.size()) {
    const char next = text[at + 1];
    if (next == '/' || next == '\\' || next == '"') return {static_cast<unsigned char>(next), 2};
    if (next == 'u' && at + 5 < text.size() && text[at + 2] == '0' && text[at + 3] == '0')
      if (int v = hex_pair(at + 4); v >= 0 && v < 0x80) return {v, 6};
  }
  return {static_cast<unsigned char>(c), 1};
}

// Length of the text at `at` that decodes to the whole key, or 0.
size_t encoded_key_length(std::string_view text, size_t at, std::string_view key) {
  size_t pos = at;
  for (char want : key) {
    if (pos >= text.size()) return 0;
    auto [byte, length] = byte_at(text, pos);
    if (byte != static_cast<unsigned char>(want)) return 0;
    pos += length;
  }
  return pos - at;
}

// Every spelling of the key through escapes becomes "[REDACTED]".
std::string without_encoded_key(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t length = (c == key[0] || c == '%' || c == '\\') ? encoded_key_length(text, i, key) : 0;
    if (length > 0) {
      out.append(kRedacted);
      i += length;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string base64(std::string_view bytes, bool url_safe) {
  const char* table = url_safe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(table[(buffer >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(table[(buffer << (6 - bits)) & 0x3F]);
  return out;  // without padding: an echo may or may not carry it
}

// The Base64 text of the key, less its last character when that one also holds
// bits of whatever follows the key in a longer encoded text.
std::string stable_base64(std::string_view key, bool url_safe) {
  std::string encoded = base64(key, url_safe);
  if (key.size() % 3 != 0) encoded.pop_back();
  return encoded;
}

}  // namespace

std::string scrub_secret(std::string_view text, std::string_view secret) {
  const std::string key = trim(secret);
  if (utf8_length(key) <= 3) return std::string(text);
  std::string whole = without_encoded_key(text, key);
  for (bool url_safe : {false, true}) whole = redact_value(whole, stable_base64(key, url_safe));

  std::string out;
  out.reserve(whole.size());
  size_t i = 0;
  while (i < whole.size()) {
    if (!word_char(whole[i])) {
      out.push_back(whole[i++]);
      continue;
    }
    size_t end = i;
    while (end < whole.size() && word_char(whole[end])) ++end;
    std::string_view word(whole.data() + i, end - i);
    out.append(is_masked_form(word, key) ? kRedacted : word);
    i = end;
  }
  return out;
}

}  // namespace qv
