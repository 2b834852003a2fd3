// Redaction of any outside text: the fast path (literal scan, in-place
// rewrite) must give exactly what a plain global replace of each rule gives.
#include <re2/re2.h>

#include <memory>
#include <vector>

#include "core/redact.hpp"
#include "core/scrub.hpp"
#include "fuzz/target.hpp"

using namespace qv;

namespace {

// Each rule applied to the whole text in order, with RE2's own global replace,
// pass after pass until one changes nothing.
std::string plain_redact(std::string_view text) {
  static const std::vector<std::unique_ptr<RE2>> patterns = [] {
    std::vector<std::unique_ptr<RE2>> out;
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    for (const auto& rule : redaction_rules()) out.push_back(std::make_unique<RE2>(rule.pattern, options));
    return out;
  }();
  std::string out(text);
  const auto rules = redaction_rules();
  for (int pass = 0; pass < kRedactionPasses; ++pass) {
    const std::string before = out;
    for (size_t i = 0; i < rules.size(); ++i)
      RE2::GlobalReplace(&out, *patterns[i], re2::StringPiece(rules[i].rewrite.data(), rules[i].rewrite.size()));
    if (out == before) break;
  }
  return out;
}

}  // namespace

QV_FUZZ_TARGET(redact) {
  const std::string_view input = fuzz::text(data, size);
  const std::string fast = redact(input);
  const std::string plain = plain_redact(input);
  QV_FUZZ_CHECK("redact", fast == plain, "redact differs from the plain reference:\n  fast:  " + fast +
                                             "\n  plain: " + plain);
  // Redacting twice changes nothing more.
  QV_FUZZ_CHECK("redact", redact(fast) == fast, "redact is not idempotent: " + fast);

  // A known secret (the text after the first NUL) in the rest of the input.
  auto [text, secret] = fuzz::split_at_nul(input);
  scrub_secret(text, secret);
  redact_value(text, secret);
  return 0;
}
