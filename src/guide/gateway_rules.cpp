/*
 * Turns the company preset, a typed address and a pasted key into what a tool should use and what
 * the user should be told. An address is redacted for display, trimmed, parsed, given a path by
 * the rule for its protocol, rebuilt from its parts and finally compared with the company address
 * for the same protocol. A key is only judged, not changed: its issues are collected in a fixed
 * order and the blocking ones decide validity. Nothing is kept between calls, and the name
 * functions supply the strings that the JSON carries.
 */
#include "guide/gateway_rules.hpp"

#include <optional>

#include "core/redact.hpp"
#include "core/text.hpp"
#include "net/url.hpp"

namespace qv {

namespace {

// ---- Unicode text helpers -------------------------------------------------------

// One decoded character; an invalid byte reads as U+FFFD, one byte long.
struct CodePoint {
  char32_t value;
  size_t size;
};

CodePoint decode_at(std::string_view text, size_t i) {
  size_t length = 0;
  char32_t value = decode_utf8_at(text, i, length);
  return {value, length};
}

// Calls f with each character in order. The step is the decoded size, so the loop ends only
// because even an invalid byte counts as one byte long.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  for (size_t i = 0; i < text.size();) {
    CodePoint cp = decode_at(text, i);
    f(cp.value);
    i += cp.size;
  }
}

bool contains_unicode_whitespace(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c) { found = found || is_unicode_whitespace(c); });
  return found;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: for a text shorter than the suffix the subtraction would wrap
  // around and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Returns a view into the caller's text, which must outlive it. A text made only of c becomes
// empty.
std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// ---- address helpers ----------------------------------------------------------------

// Whatever precedes the last "@" of the authority is a user name and password,
// even where the redaction patterns would not recognise it.
std::string hide_userinfo(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  // Skips however many slashes or backslashes follow the colon, so a mistyped "https:/" or
  // "https:\\" still leads to the authority.
  size_t start = text.find_first_not_of("/\\", colon + 1);
  if (start == std::string_view::npos) return std::string(text);
  size_t end = text.find_first_of("/\\?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? end : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::string(text);
  std::string out(text.substr(0, start));
  out += "[REDACTED]";
  out += text.substr(start + at);
  return out;
}

// Host (with port) and path without trailing "/": what the company comparison looks at.
std::string comparison_key(const std::string& host, std::optional<uint16_t> port,
                           std::string_view path) {
  // Only the host is lowered; the path stays case-sensitive. "GW.Example.com", 8443 and "/v1/"
  // give "gw.example.com:8443/v1". The scheme is not part of the key, so http against https does
  // not count as another gateway.
  std::string key = ascii_lower(host);
  if (port) key += ":" + std::to_string(*port);
  key += strip_trailing(path, '/');
  return key;
}

// The company address for the protocol, as a comparison key; nothing when the
// preset's own address does not parse or has no host.
std::optional<std::string> company_key(const AppConfig& config, GatewayProtocol protocol) {
  // Going through the tool defaults matters for Claude Code: a company address ending in "/v1" is
  // reduced to the site root first, so a typed site root matches it.
  std::string company = tool_gateway_for(config.gateway, protocol).base_url;
  auto parsed = parse_url(trim_unicode_whitespace(company));
  if (!parsed || !parsed->host) return std::nullopt;
  return comparison_key(*parsed->host, parsed->port, parsed->pathname());
}

// Collects warnings as bits, so they can be added in whatever order the checks run, and adding one
// twice reports it once.
class WarningSet {
 public:
  void add(UrlWarning w) { bits_ |= 1u << static_cast<unsigned>(w); }
  std::vector<UrlWarning> ordered() const {
    std::vector<UrlWarning> out;
    // The bound is the last enumerator. A warning declared after it would be stored but not
    // reported until this bound moves along.
    for (unsigned i = 0; i <= static_cast<unsigned>(UrlWarning::differs_from_company_gateway); ++i)
      if (bits_ & (1u << i)) out.push_back(static_cast<UrlWarning>(i));
    return out;
  }

 private:
  uint32_t bits_ = 0;
};

// The input has to be redacted by the caller. Warnings found before the address turned out invalid
// are dropped.
UrlPreview invalid_preview(std::string input) {
  return UrlPreview{std::move(input), "", UrlRule::invalid, {}};
}

// ---- key helpers --------------------------------------------------------------------------

bool looks_like_placeholder(std::string_view trimmed) {
  // The markers are in lower case and match anywhere in the key, so "YOUR-KEY" is caught through
  // "your". A hit blocks the key.
  std::string lower = ascii_lower(trimmed);
  for (std::string_view marker : {"<", ">", "your", "xxx", "\xE2\x80\xA6", "sk-xxxx", "example"})
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// ---- tool defaults --------------------------------------------------------------------------

ToolGateway tool_gateway(const GatewayPreset& gateway, bool claude_code) {
  if (!claude_code)
    return {gateway.base_url, gateway.default_model, gateway.default_reasoning_effort,
            gateway.protocol};
  // The reasoning effort is left empty from here on: the preset's default is passed on only in the
  // branch above.
  ToolGateway out;
  // An address set for Claude Code itself is taken as it stands, without trimming and without
  // removing "/v1".
  if (!is_blank(gateway.claude_code.base_url)) {
    out.base_url = gateway.claude_code.base_url;
  } else {
    // Claude Code adds "/v1/messages" itself, so it wants the site root.
    std::string_view trimmed = trim_unicode_whitespace(gateway.base_url);
    std::string_view unslashed = strip_trailing(trimmed, '/');
    out.base_url = ends_with(unslashed, "/v1") ? unslashed.substr(0, unslashed.size() - 3) : trimmed;
  }
  out.model = is_blank(gateway.claude_code.default_model) ? gateway.default_model
                                                           : gateway.claude_code.default_model;
  out.protocol = GatewayProtocol::anthropic_messages;
  return out;
}

ToolGateway tool_gateway_for(const GatewayPreset& gateway, GatewayProtocol protocol) {
  return tool_gateway(gateway, protocol == GatewayProtocol::anthropic_messages);
}

// ---- effective address --------------------------------------------------------------------


namespace {
// Splits at "/" and puts the path together again with the same slashes. The loop runs while start
// equals the size as well, so an empty last segment ends it normally; the slash is added only
// where the path had one.
std::string redact_key_segments(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    out += segment.rfind("sk-", 0) == 0 ? redact(segment) : segment;
    if (end < path.size()) out += '/';
    start = end + 1;
  }
  return out;
}
}  // namespace

UrlPreview effective_url(std::string_view address, GatewayProtocol protocol,
                         const AppConfig& config) {
  // Made before the first check, so that every return, the invalid ones included, echoes the
  // redacted text and not the typed one.
  std::string input = redact(hide_userinfo(address));
  std::string_view typed = trim_unicode_whitespace(address);
  if (typed.empty()) return invalid_preview(std::move(input));

  WarningSet warnings;
  // Looks at the trimmed address, so spaces around it pass silently and only those inside are
  // reported.
  if (contains_unicode_whitespace(typed)) warnings.add(UrlWarning::contains_whitespace);

  // A final "#" asks for the address to be used exactly as typed.
  const bool literal = typed.back() == '#';
  std::string_view unhashed = strip_trailing(typed, '#');
  std::string_view unslashed = strip_trailing(unhashed, '/');
  if (unslashed.size() < unhashed.size()) warnings.add(UrlWarning::trailing_slash_removed);

  auto url = parse_url(unslashed);
  if (!url || (url->scheme != "https" && url->scheme != "http") || !url->host)
    return invalid_preview(std::move(input));

  if (url->scheme == "http") warnings.add(UrlWarning::not_https);
  if (url->has_credentials()) warnings.add(UrlWarning::contains_credentials);
  // User name, password and fragment never reach the result: the address is
  // rebuilt below from scheme, host, port, path and query only.

  const bool anthropic = protocol == GatewayProtocol::anthropic_messages;
  // A path of "/" becomes empty here and is handled as a bare host below.
  std::string path(strip_trailing(url->pathname(), '/'));
  UrlRule rule;
  if (!path.empty()) {
    const bool versioned = ends_with(path, "/v1");
    // An address with its own path is not extended. The final "#" takes precedence over "/v1" in
    // the reported rule but leaves the path as it is.
    rule = literal ? UrlRule::literal_hash : versioned ? UrlRule::already_versioned : UrlRule::custom_path;
    if (ends_with(path, "/chat/completions"))
      warnings.add(UrlWarning::looks_like_chat_completions_endpoint);
    // Claude Code adds "/v1/messages" itself, so this base would lead to "/v1/v1/messages". The
    // user is warned, but the path is kept.
    if (anthropic && versioned) warnings.add(UrlWarning::anthropic_v1_suffix);
  } else if (anthropic || literal) {
    rule = literal ? UrlRule::literal_hash : UrlRule::root_kept;
  } else {
    path = "/v1";
    rule = UrlRule::appended_v1;
  }
  std::string effective = url->scheme + "://" + *url->host;
  if (url->port) effective += ":" + std::to_string(*url->port);
  // A key pasted into the address is not handed back, but real path segments
  // such as "/task-runner01" must survive: only segments that start like a key are redacted.
  effective += redact_key_segments(path);
  if (url->query) effective += "?" + redact(*url->query);

  auto company = company_key(config, protocol);
  // Compares the final path, an added "/v1" included, and uses it before redaction so that a
  // masked segment cannot cause a difference. Without a usable company address there is nothing to
  // differ from and no warning.
  if (company && *company != comparison_key(*url->host, url->port, path))
    warnings.add(UrlWarning::differs_from_company_gateway);
  return UrlPreview{std::move(input), std::move(effective), rule, warnings.ordered()};
}

// ---- API key ----------------------------------------------------------------------------------

KeyValidation validate_api_key(std::string_view key) {
  std::string_view trimmed = trim_unicode_whitespace(key);
  // A blank key reports only "empty", even when it consists of line breaks; the other checks would
  // add nothing.
  if (trimmed.empty()) return KeyValidation{false, {KeyIssue::empty}, 0};

  KeyValidation out;
  out.length = utf8_length(trimmed);
  bool inner_whitespace = false;
  for_each_code_point(trimmed, [&](char32_t c) {
    // Line breaks are left out because they have their own issue below; counting them here would
    // report one cause twice.
    inner_whitespace = inner_whitespace || (is_unicode_whitespace(c) && c != '\n' && c != '\r');
  });

  if (trimmed.size() < key.size()) out.issues.push_back(KeyIssue::leading_or_trailing_whitespace);
  if (inner_whitespace) out.issues.push_back(KeyIssue::contains_whitespace);
  // Searches the key as pasted, not the trimmed one, so a line break at the very end counts too.
  // Such a key gets both the outer whitespace and the newline issue.
  if (key.find_first_of("\r\n") != std::string_view::npos)
    out.issues.push_back(KeyIssue::contains_newline);
  if (looks_like_placeholder(trimmed)) out.issues.push_back(KeyIssue::looks_like_placeholder);
  if (!is_ascii(trimmed)) out.issues.push_back(KeyIssue::non_ascii);
  if (trimmed.substr(0, 3) != "sk-") out.issues.push_back(KeyIssue::unexpected_prefix);
  // Counts characters, not bytes: 19 is too short, 20 is enough.
  if (out.length < 20) out.issues.push_back(KeyIssue::too_short);

  out.valid = true;
  // One blocking issue is enough to make the key invalid. "abc" has an unexpected prefix and is
  // too short, yet stays valid because both are hints.
  for (KeyIssue issue : out.issues) out.valid = out.valid && !is_blocking(issue);
  return out;
}

// Lists the exceptions, so a newly declared issue blocks until it is named here.
bool is_blocking(KeyIssue issue) {
  return issue != KeyIssue::unexpected_prefix && issue != KeyIssue::too_short;
}

// ---- names and JSON ---------------------------------------------------------------------------

std::string_view url_rule_name(UrlRule rule) {
  // There is no default label, so a compiler can warn about an enumerator without a name. The last
  // case breaks to the return below, which gives every path a value; the two functions that follow
  // do the same.
  switch (rule) {
    case UrlRule::already_versioned: return "already_versioned";
    case UrlRule::appended_v1: return "appended_v1";
    case UrlRule::root_kept: return "root_kept";
    case UrlRule::literal_hash: return "literal_hash";
    case UrlRule::custom_path: return "custom_path";
    case UrlRule::invalid: break;
  }
  return "invalid";
}

std::string_view url_warning_name(UrlWarning warning) {
  switch (warning) {
    case UrlWarning::contains_whitespace: return "contains_whitespace";
    case UrlWarning::trailing_slash_removed: return "trailing_slash_removed";
    case UrlWarning::not_https: return "not_https";
    case UrlWarning::contains_credentials: return "contains_credentials";
    case UrlWarning::looks_like_chat_completions_endpoint: return "looks_like_chat_completions_endpoint";
    case UrlWarning::anthropic_v1_suffix: return "anthropic_v1_suffix";
    case UrlWarning::differs_from_company_gateway: break;
  }
  return "differs_from_company_gateway";
}

std::string_view key_issue_name(KeyIssue issue) {
  switch (issue) {
    case KeyIssue::empty: return "empty";
    case KeyIssue::leading_or_trailing_whitespace: return "leading_or_trailing_whitespace";
    case KeyIssue::contains_whitespace: return "contains_whitespace";
    case KeyIssue::contains_newline: return "contains_newline";
    case KeyIssue::looks_like_placeholder: return "looks_like_placeholder";
    case KeyIssue::non_ascii: return "non_ascii";
    case KeyIssue::unexpected_prefix: return "unexpected_prefix";
    case KeyIssue::too_short: break;
  }
  return "too_short";
}

// Adds no redaction of its own: it relies on effective_url having cleaned both address fields.
json to_json(const UrlPreview& preview) {
  json warnings = json::array();
  for (UrlWarning w : preview.warnings) warnings.push_back(std::string(url_warning_name(w)));
  return json{{"input", preview.input},
              {"effectiveUrl", preview.effective_url},
              {"rule", std::string(url_rule_name(preview.rule))},
              {"warnings", std::move(warnings)}};
}

json to_json(const KeyValidation& validation) {
  json issues = json::array();
  for (KeyIssue i : validation.issues) issues.push_back(std::string(key_issue_name(i)));
  return json{{"valid", validation.valid}, {"issues", std::move(issues)}, {"length", validation.length}};
}

}  // namespace qv
