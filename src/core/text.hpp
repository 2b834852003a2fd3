#pragma once
#include <string>
#include <string_view>

namespace qv {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and truncation included).
size_t utf8_sequence_length(std::string_view text, size_t i);

bool valid_utf8(std::string_view text);

// Invalid bytes become U+FFFD, one replacement per maximal invalid run start.
std::string to_valid_utf8(std::string_view text);

// Number of Unicode scalar values; each invalid byte counts as one.
size_t utf8_length(std::string_view text);

std::string trim(std::string_view text);
// Bytes as lower-case hexadecimal, two digits a byte.
std::string to_hex(std::string_view bytes);
std::string ascii_lower(std::string_view text);

}  // namespace qv
