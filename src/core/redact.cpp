#include "core/redact.hpp"

#include <re2/re2.h>

#include <cstring>
#include <array>
#include <memory>
#include <vector>

#include "core/literal_scan.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// Unicode white space, as a Perl-style `\s` means it; RE2's own `\s` is ASCII
// only, so a key after a non-breaking space would slip through.
#define QV_WS R"(\t\n\x0B\f\r\x{85}\p{Z})"

// Each rule with the literals one of which begins every match it can make: the
// engine is started only where one occurs.
struct RuleSpec {
  RedactionRule rule;
  std::array<std::string_view, 5> literals;  // "" where a rule has fewer
  bool folds_case;                           // the literals' letters match either case
};

constexpr RuleSpec kSpecs[] = {
    {{R"(sk-[A-Za-z0-9_\-]{8,})", "[REDACTED]"}, {"sk-"}, false},
    {{R"((?i)bearer[)" QV_WS R"(]+[A-Za-z0-9._\-]{8,})", "[REDACTED]"}, {"bearer"}, true},
    // The separator group also keeps the scheme word of "Authorization: Basic …".
    {{R"((?i)(api[_-]?key|authorization|x-api-key|token|passw(?:or)?d)(["']?[)" QV_WS R"(]*[:=][)" QV_WS
      R"(]*["']?(?:basic[)" QV_WS R"(]+)?)[^)" QV_WS R"("'&,]{6,})",
      R"(\1\2[REDACTED])"},
     {"api", "authorization", "x-api-key", "token", "passw"},
     true},
    // The password runs to the last "@" before the host, so one with an "@" in it goes whole.
    {{R"(://[^/)" QV_WS R"(:@]+:[^/)" QV_WS R"(]+@)", "://[REDACTED]@"}, {"://"}, false},
};

#undef QV_WS

constexpr auto kRules = [] {
  std::array<RedactionRule, std::size(kSpecs)> rules{};
  for (size_t i = 0; i < rules.size(); ++i) rules[i] = kSpecs[i].rule;
  return rules;
}();

std::vector<LiteralScan::Literal> rule_literals(const RuleSpec& spec) {
  std::vector<LiteralScan::Literal> out;
  for (std::string_view text : spec.literals)
    if (!text.empty()) out.push_back({std::string(text), spec.folds_case});
  return out;
}

struct Rule {
  std::unique_ptr<RE2> pattern;
  std::string_view rewrite;
  LiteralScan literals;
  bool folds_case;  // letters of its literals match either case
  int groups;       // capturing groups the rewrite needs, plus the whole match
};

std::vector<Rule> compile_rules() {
  std::vector<Rule> rules;
  RE2::Options options;
  options.set_log_errors(false);
  // Room for the DFA's state cache, so long runs never push RE2 onto its slower matcher.
  options.set_max_mem(64 << 20);
  for (const RuleSpec& spec : kSpecs) {
    auto re = std::make_unique<RE2>(spec.rule.pattern, options);
    // A pattern that does not compile is left out rather than failing the program.
    if (!re->ok()) continue;
    int groups = 1 + re->NumberOfCapturingGroups();
    rules.push_back({std::move(re), spec.rule.rewrite, LiteralScan(rule_literals(spec)), spec.folds_case, groups});
  }
  return rules;
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = compile_rules();
  return compiled;
}

// Under Unicode case folding the Kelvin sign matches "k" and the long s
// matches "s", which the ASCII literal scan cannot see; a text holding either
// is searched by the engine alone for the rules that fold case.
bool has_non_ascii_case_twins(std::string_view text) {
  return text.find("\xE2\x84\xAA") != std::string_view::npos || text.find("\xC5\xBF") != std::string_view::npos;
}

// Calls on_match(start, end, groups) for every non-overlapping match, leftmost
// first, as a plain global search would find them.
template <class OnMatch>
void for_each_match(const Rule& rule, std::string_view text, bool engine_only, OnMatch on_match) {
  const RE2& re = *rule.pattern;
  re2::StringPiece groups[10];
  const re2::StringPiece whole(text.data(), text.size());
  size_t search = 0;
  while (search <= text.size()) {
    bool found;
    if (engine_only) {
      found = re.Match(whole, search, text.size(), RE2::UNANCHORED, groups, rule.groups);
    } else {
      size_t candidate = rule.literals.find(text, search);
      if (candidate == std::string_view::npos) return;
      found = re.Match(whole, candidate, text.size(), RE2::ANCHOR_START, groups, rule.groups);
      if (!found) {
        search = candidate + 1;
        continue;
      }
    }
    if (!found) return;
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    on_match(start, end, groups);
    search = end > start ? end : start + 1;  // the rules never match empty text; stay safe if one did
  }
}

// The rewrite with "\\N" replaced by group N.
void expand(std::string_view rewrite, const re2::StringPiece* groups, std::string& out) {
  out.clear();
  for (size_t i = 0; i < rewrite.size(); ++i) {
    if (rewrite[i] == '\\' && i + 1 < rewrite.size() && rewrite[i + 1] >= '0' && rewrite[i + 1] <= '9') {
      const auto& group = groups[rewrite[++i] - '0'];
      out.append(group.data(), group.size());
    } else {
      out += rewrite[i];
    }
  }
}

// One rule over the whole text; true when it changed the text. The result is
// written over the text itself while every rewrite is no longer than what it
// replaces (the usual case: keys are longer than "[REDACTED]"); from the first
// one that is longer, the rest goes to a second buffer.
bool apply_in_place(const Rule& rule, std::string& text, bool engine_only) {
  size_t read = 0, write = 0;
  bool in_place = true, any = false, changed = false;
  std::string grown, piece;
  auto emit = [&](const char* data, size_t size) {
    if (!in_place) {
      grown.append(data, size);
    } else {
      if (text.data() + write != data) std::memmove(text.data() + write, data, size);
      write += size;
    }
  };
  for_each_match(rule, text, engine_only, [&](size_t start, size_t end, const re2::StringPiece* groups) {
    any = true;
    expand(rule.rewrite, groups, piece);
    changed = changed || std::string_view(piece) != std::string_view(text).substr(start, end - start);
    if (in_place && write + (start - read) + piece.size() > end) {
      // Writing on would overtake bytes not read yet: [read, size) is still intact.
      grown.reserve(text.size() + text.size() / 16 + piece.size());
      grown.assign(text.data(), write);
      in_place = false;
    }
    emit(text.data() + read, start - read);
    emit(piece.data(), piece.size());
    read = end;
  });
  if (!any) return false;
  emit(text.data() + read, text.size() - read);
  if (in_place) {
    text.resize(write);
  } else {
    text.swap(grown);
  }
  return changed;
}

}  // namespace

std::span<const RedactionRule> redaction_rules() { return kRules; }

void redact_in_place(std::string& text) {
  // One rule's "[REDACTED]" can complete or break up what another rule matches
  // (an address's credentials lengthen a key's value; a key's value hid the
  // "/" that kept an address from matching), so the rules run again until a
  // pass changes nothing: redacting the result once more leaves it as it is.
  for (int pass = 0; pass < kRedactionPasses; ++pass) {
    const bool twins = has_non_ascii_case_twins(text);
    bool changed = false;
    for (const auto& rule : rules()) changed = apply_in_place(rule, text, twins && rule.folds_case) || changed;
    if (!changed) return;
  }
}

std::string redact(std::string_view text) {
  std::string result(text);
  redact_in_place(result);
  return result;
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
