#pragma once
// JSON text that arrives from outside the program: a call from the page, the
// bridge or the command line.
#include <cstddef>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// No call the page makes comes near these; anything bigger or deeper is refused
// before it is parsed, so a crafted call can neither exhaust memory nor the stack.
inline constexpr size_t kMaxCallBytes = 1024 * 1024;
inline constexpr size_t kMaxJsonDepth = 64;

// Parses `text` within the limits above. The error text (serde) says what is
// wrong and is redacted: the parser quotes the input.
Result<json> parse_call_json(std::string_view text);

// True when arrays and objects nest deeper than `limit` (strings skipped).
// Parsing itself does not recurse, but copying, comparing or printing a value
// does, once per level: a deep document would end the process there.
bool nests_deeper_than(std::string_view text, size_t limit);

// A JSON document from a file or the network, refused when it nests deeper than
// `max_depth`. The error text (serde) is redacted.
Result<json> parse_json_text(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace qv
