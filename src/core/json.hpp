#pragma once
// JSON types used across the backend. ordered_json keeps member order where
// records are written in a fixed order.
#include <nlohmann/json.hpp>

namespace qv {
using json = nlohmann::ordered_json;
}

namespace qv {
// Writes JSON text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
inline std::string to_json_text(const json& value, int indent = -1) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}
}  // namespace qv
