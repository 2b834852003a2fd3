#pragma once
#include <ctime>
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

// The character at text[i] and its length in bytes; an invalid byte reads as
// U+FFFD, one byte long.
char32_t decode_utf8_at(std::string_view text, size_t i, size_t& length);

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// Trims ASCII white space only.
std::string trim(std::string_view text);
// Trims every Unicode white-space character (no-break spaces included).
std::string_view trim_unicode_whitespace(std::string_view text);
// A configured address as it may be shown, logged or returned: without the
// user name and password before its host ("https://u:p@host/x" gives
// "https://host/x"), then redacted.
std::string without_url_credentials(std::string_view url);
std::string shown_url(std::string_view url);

// Bytes as lower-case hexadecimal, two digits a byte.
std::string to_hex(std::string_view bytes);
std::string ascii_lower(std::string_view text);
// Letters in upper case the way Windows compares file and variable names
// without regard to case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// by their simple mapping; everything else (CJK has no case) unchanged.
// Invalid UTF-8 bytes are kept as they are.
std::string fold_case_windows(std::string_view text);

// The moment in UTC written with strftime's `format` ("%Y%m%d-%H%M%S").
std::string format_utc(std::time_t time, const char* format);

}  // namespace qv
