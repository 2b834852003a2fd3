/*
 * Scans JSON text for nesting depth before json::parse builds anything from it; calls are first
 * checked for size as well. Refusals and parser exceptions alike come back as serde errors in the
 * Result.
 */
#include "core/json_input.hpp"

#include "core/redact.hpp"

namespace qv {

bool nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so the quote in \" does not end the string early.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is left for the parser to reject; decrementing there would wrap
      // the unsigned depth around.
      --depth;
    }
  }
  return false;
}

Result<json> parse_call_json(std::string_view text) {
  if (text.size() > kMaxCallBytes)
    return AppError::serde("the call is larger than " + std::to_string(kMaxCallBytes) + " bytes");
  if (nests_deeper_than(text, kMaxJsonDepth))
    return AppError::serde("the call nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  return parse_json_text(text, kMaxJsonDepth);
}

Result<json> parse_json_text(std::string_view text, size_t max_depth) {
  if (nests_deeper_than(text, max_depth))
    return AppError::serde("the document nests deeper than " + std::to_string(max_depth) + " levels");
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return AppError::serde(redact(e.what()));
  }
}

}  // namespace qv
