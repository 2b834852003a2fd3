#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Replaces API keys, bearer tokens, credential assignments (key, token,
// authorization, password) and URL credentials with "[REDACTED]". The rules
// are applied one after another, each to the whole text (a match may span
// lines), every non-overlapping match leftmost first. Safe from any thread.
std::string redact(std::string_view text);

// The same, rewriting `text` itself; a long text needs at most one more copy
// of itself while it runs.
void redact_in_place(std::string& text);

// Replaces every occurrence of one known secret. Secrets of three characters or
// fewer are too short to find safely and leave the text unchanged.
std::string redact_value(std::string_view text, std::string_view secret);

// A rule as written: an RE2 pattern and its rewrite ("\\1" for group 1).
struct RedactionRule {
  std::string_view pattern;
  std::string_view rewrite;
};

// The rules in the order they are applied.
std::span<const RedactionRule> redaction_rules();

// The rules run in order over the whole text, then again while a pass changes
// something, at most this many times.
inline constexpr int kRedactionPasses = 8;

}  // namespace qv
