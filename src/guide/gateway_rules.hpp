#pragma once
// The rules every tool-configuration feature shares: which gateway settings the
// company preset means for each tool, how a typed gateway address becomes the
// base URL a tool really uses, and what is wrong with a pasted API key.
// All are pure functions; none touches a file, the network or a process.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"

namespace qv {

// The company defaults for one tool.
struct ToolGateway {
  std::string base_url;
  std::string model;
  std::string reasoning_effort;  // empty for Claude Code
  GatewayProtocol protocol = GatewayProtocol::responses;
};

ToolGateway tool_gateway(const GatewayPreset& gateway, bool claude_code);
// Claude Code's defaults for "anthropic_messages", Codex's for the others.
ToolGateway tool_gateway_for(const GatewayPreset& gateway, GatewayProtocol protocol);

enum class UrlRule { already_versioned, appended_v1, root_kept, literal_hash, custom_path, invalid };
std::string_view url_rule_name(UrlRule rule);

// Declared in the order in which they are reported.
enum class UrlWarning {
  contains_whitespace,
  trailing_slash_removed,
  not_https,
  contains_credentials,
  looks_like_chat_completions_endpoint,
  anthropic_v1_suffix,
  differs_from_company_gateway,
};
std::string_view url_warning_name(UrlWarning warning);

struct UrlPreview {
  std::string input;  // as typed, with credentials and keys redacted
  std::string effective_url;
  UrlRule rule = UrlRule::invalid;
  std::vector<UrlWarning> warnings;
};
json to_json(const UrlPreview& preview);

// The base URL a tool speaking `protocol` will use for the typed `address`.
UrlPreview effective_url(std::string_view address, GatewayProtocol protocol,
                         const AppConfig& config);

// Declared in the order in which they are reported.
enum class KeyIssue {
  empty,
  leading_or_trailing_whitespace,
  contains_whitespace,
  contains_newline,
  looks_like_placeholder,
  non_ascii,
  unexpected_prefix,
  too_short,
};
std::string_view key_issue_name(KeyIssue issue);
// "unexpected_prefix" and "too_short" are hints; every other issue blocks use.
bool is_blocking(KeyIssue issue);

struct KeyValidation {
  bool valid = false;
  std::vector<KeyIssue> issues;
  uint64_t length = 0;  // characters of the trimmed key
};
json to_json(const KeyValidation& validation);

KeyValidation validate_api_key(std::string_view key);

}  // namespace qv
