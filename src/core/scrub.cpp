#include "core/scrub.hpp"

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

}  // namespace

std::string scrub_secret(std::string_view text, std::string_view secret) {
  const std::string key = trim(secret);
  if (utf8_length(key) <= 3) return std::string(text);
  const std::string whole = redact_value(text, key);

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
