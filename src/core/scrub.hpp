#pragma once
#include <string>
#include <string_view>

namespace qv {

// Removes one known secret from a text that came from outside: every
// occurrence of the trimmed secret, and every word (letters, digits, "*", "-",
// "_") that is a masked form of it — a beginning of the secret, one or more
// "*", an end of it, together more than three characters — becomes
// "[REDACTED]". A secret of three characters or fewer leaves the text unchanged.
std::string scrub_secret(std::string_view text, std::string_view secret);

}  // namespace qv
