#pragma once
// Codex's config.toml: the recommended text generated from the configure
// page's values, whether the file on disk matches it, writing it after the
// user confirmed (previous file backed up) and restoring the newest backup.
// The API key never passes through the generator: the text carries the
// placeholder "<API-KEY>", which the page fills in its own memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

inline constexpr std::string_view kApiKeyPlaceholder = "<API-KEY>";
inline constexpr std::string_view kCodexProviderId = "cliproxyapi";
// The file holds the key, so it and a folder we create are the owner's only.
inline constexpr unsigned kCodexConfigFileMode = 0600;
inline constexpr unsigned kCodexConfigDirMode = 0700;
// A hand-written config.toml is a few KiB; anything near this is not one.
inline constexpr size_t kMaxCodexConfigBytes = 1024 * 1024;

enum class AutoCompactScope { body_after_prefix, total };
std::string_view auto_compact_scope_name(AutoCompactScope scope);

struct CodexConfigRequest {
  std::string provider_name;
  std::string base_url;
  std::string model;
  std::string reasoning_effort;
  AutoCompactScope auto_compact_scope = AutoCompactScope::body_after_prefix;
};
// Strict: all five members required; a failure names the member.
Result<CodexConfigRequest> codex_config_request_from_json(const json& value);

// A TOML basic string, quotes included; every character TOML does not allow
// raw in one is escaped, so any text stays one valid value.
std::string toml_basic_string(std::string_view text);

std::string codex_config_template(const CodexConfigRequest& request, const AppConfig& config);

// Whether `content` is a TOML document; the parser's complaint otherwise.
Status check_toml(std::string_view content);

// The absolute path of Codex's config.toml for this configuration and home.
Result<std::string> codex_config_path(const AppConfig& config, const std::string& home);

// This file's backups, newest first; empty when the folder cannot be read.
std::vector<std::string> codex_config_backups(const std::string& config_path);

struct CodexConfigStatus {
  std::string path;
  bool exists = false;
  std::optional<std::string> current_redacted;
  std::vector<std::string> backups;
  std::optional<bool> matches_template;
};
json to_json(const CodexConfigStatus& status);

struct CodexConfigApplied {
  std::string path;
  std::optional<std::string> backup_path;
  uint64_t bytes = 0;
};
json to_json(const CodexConfigApplied& applied);

Result<CodexConfigStatus> codex_config_status(const std::optional<std::string>& template_text,
                                              const AppConfig& config, const Env& env);
Result<CodexConfigApplied> apply_codex_config(std::string_view content, const AppConfig& config, const Env& env);
Result<CodexConfigApplied> restore_codex_config(const AppConfig& config, const Env& env);

// Whether the file still holds every key the template sets, with the template's value (the
// key placeholder matching any token). Keys Codex or the user added — Codex appends a [tui]
// table on its first run — do not count; text that is not TOML is compared as text.
bool config_keys_match(std::string_view current, std::string_view template_text);

// Both texts with "\r\n" made "\n" and trailing whitespace removed, compared.
bool same_config_text(std::string_view a, std::string_view b);

}  // namespace qv
