#include "core/redact.hpp"
#include "core/text.hpp"

#include <re2/re2.h>

#include <memory>
#include <vector>

namespace qv {

namespace {

struct Rule {
  std::unique_ptr<RE2> pattern;
  std::string replacement;
};

std::vector<Rule> compile_rules() {
  const std::pair<const char*, const char*> sources[] = {
      {R"(sk-[A-Za-z0-9_\-]{8,})", "[REDACTED]"},
      {R"((?i)bearer\s+[A-Za-z0-9._\-]{8,})", "[REDACTED]"},
      {R"((?i)(api[_-]?key|authorization|x-api-key|token)(["']?\s*[:=]\s*["']?)[^\s"'&,]{6,})",
       R"(\1\2[REDACTED])"},
      {R"(://[^/\s:@]+:[^/\s@]+@)", "://[REDACTED]@"},
  };
  std::vector<Rule> rules;
  RE2::Options options;
  options.set_log_errors(false);
  for (const auto& [source, replacement] : sources) {
    auto re = std::make_unique<RE2>(source, options);
    // A pattern that does not compile is left out rather than failing the program.
    if (!re->ok()) continue;
    rules.push_back({std::move(re), replacement});
  }
  return rules;
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = compile_rules();
  return compiled;
}

}  // namespace

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : rules()) RE2::GlobalReplace(&out, *rule.pattern, rule.replacement);
  return out;
}

std::string redact_value(std::string_view text, std::string_view secret) {
  if (utf8_length(secret) <= 3) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(secret, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append("[REDACTED]");
    pos = hit + secret.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace qv
