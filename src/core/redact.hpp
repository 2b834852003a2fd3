#pragma once
#include <string>
#include <string_view>

namespace qv {

// Replaces API keys, bearer tokens, key/token assignments and URL credentials
// with "[REDACTED]". Safe to call from any thread.
std::string redact(std::string_view text);

// Replaces every occurrence of one known secret. Secrets of three characters or
// fewer are too short to find safely and leave the text unchanged.
std::string redact_value(std::string_view text, std::string_view secret);

}  // namespace qv
