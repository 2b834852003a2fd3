#pragma once
#include <string>
#include <string_view>

namespace qv {

// Removes a known secret from a text: every occurrence of it, and every masked
// form of it (a run of letters, digits, "-", "_" and "*" whose part before the
// first "*" begins the secret and whose part after the last "*" ends it, more
// than three of its characters in all) becomes "[REDACTED]". A secret of three
// characters or fewer is too short to find safely and leaves the text unchanged.
std::string scrub_secret(std::string_view text, std::string_view secret);

}  // namespace qv
