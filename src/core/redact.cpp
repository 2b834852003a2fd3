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
  // Room for the DFA's state cache, so long logs never push RE2 onto its slower matcher.
  options.set_max_mem(64 << 20);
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

// Every non-overlapping match, leftmost first, replaced; "\\N" in the rewrite
// stands for group N. Writes into `out`, reserved once, so that the passes over a
// long text reuse two buffers instead of growing a new one each time.
void replace_all(const Rule& rule, const std::string& in, std::string& out) {
  const RE2& re = *rule.pattern;
  const int groups = 1 + re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> match(static_cast<size_t>(groups));
  out.clear();
  out.reserve(in.size());
  const re2::StringPiece text(in);
  size_t pos = 0;
  while (pos <= in.size() && re.Match(text, pos, in.size(), RE2::UNANCHORED, match.data(), groups)) {
    const size_t start = static_cast<size_t>(match[0].data() - in.data());
    const size_t end = start + match[0].size();
    out.append(in, pos, start - pos);
    const std::string& rewrite = rule.replacement;
    for (size_t i = 0; i < rewrite.size(); ++i) {
      if (rewrite[i] == '\\' && i + 1 < rewrite.size() && rewrite[i + 1] >= '0' && rewrite[i + 1] <= '9') {
        const auto& group = match[static_cast<size_t>(rewrite[++i] - '0')];
        out.append(group.data(), group.size());
      } else {
        out += rewrite[i];
      }
    }
    if (end == start) {  // an empty match: keep one character and move on
      if (start < in.size()) out += in[start];
      pos = start + 1;
    } else {
      pos = end;
    }
  }
  if (pos < in.size()) out.append(in, pos, std::string::npos);
}

}  // namespace

std::string redact(std::string_view text) {
  std::string current(text), next;
  for (const auto& rule : rules()) {
    replace_all(rule, current, next);
    current.swap(next);
  }
  return current;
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
