#pragma once
#include <string>
#include <string_view>

namespace qv {

// Removes one known secret from a text that came from outside: every
// occurrence of the trimmed secret, and every word (letters, digits, "*", "-",
// "_") that is a masked form of it — a beginning of the secret, one or more
// "*", an end of it, together more than three characters — becomes
// "[REDACTED]". Encoded echoes count as the secret too: each of its characters
// may stand as itself, as a JSON escape ("\/", "\u002F") or percent-encoded
// ("%2F"), in any mix, and its Base64 forms (standard and URL-safe). A secret of
// three characters or fewer leaves the text unchanged.
//
// A caller that decodes scrubbed text (JSON, percent-decoding) scrubs each
// decoded string again: one decoding step can turn a doubly escaped echo into
// an escaped one.
std::string scrub_secret(std::string_view text, std::string_view secret);

}  // namespace qv
