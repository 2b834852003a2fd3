/*
 * Replaces a known secret in a text in two passes. The exact value is redacted first; then the
 * result is split into runs of token characters, and a run that shows the secret's beginning and
 * end around asterisks is replaced as a whole. Everything else is copied unchanged.
 */
#include "guide/scrub.hpp"

#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '_';
}

// A token that shows the secret's first and last characters around asterisks.
bool is_masked_form(std::string_view token, std::string_view secret) {
  size_t first = token.find('*');
  if (first == std::string_view::npos) return false;
  std::string_view before = token.substr(0, first);
  std::string_view after = token.substr(token.rfind('*') + 1);
  // For the secret "sk-abcdef9" the token "sk-a***f9" shows 4 + 2 characters and matches. A plain
  // "***" shows none and stays.
  return before.size() + after.size() > 3 && secret.starts_with(before) && secret.ends_with(after);
}

}  // namespace

std::string scrub_secret(std::string_view text, std::string_view raw_secret) {
  const std::string secret = trim(raw_secret);
  if (utf8_length(secret) <= 3) return std::string(text);
  const std::string plain = redact_value(text, secret);

  std::string out;
  out.reserve(plain.size());
  for (size_t i = 0; i < plain.size();) {
    if (!is_token_char(plain[i])) {
      out += plain[i++];
      continue;
    }
    size_t end = i;
    while (end < plain.size() && is_token_char(plain[end])) ++end;
    std::string_view token(plain.data() + i, end - i);
    if (is_masked_form(token, secret))
      out += kRedacted;
    else
      out += token;
    i = end;
  }
  return out;
}

}  // namespace qv
