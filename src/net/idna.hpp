#pragma once
// The two things the URL parser asks of ICU: UTS #46 ToASCII for one name,
// and whether a name holds a right-to-left character. Linux links ICU;
// Windows 10 (1903 and later) ships it as icu.dll, loaded on first use.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One ToASCII call (CheckBidi and CheckJoiners on, non-transitional, with the
// errors the URL Standard switches off ignored); nothing on failure or when
// ICU is not there. An empty result is allowed (a piece of a longer name).
std::optional<std::string> icu_to_ascii(std::string_view name);

// A name with a right-to-left character: the Bidi rule then applies to every label.
bool is_bidi_domain(std::string_view name);

}  // namespace qv
