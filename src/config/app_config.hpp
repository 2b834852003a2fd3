#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

enum class GatewayProtocol { responses, chat_completions, anthropic_messages };
std::string_view protocol_name(GatewayProtocol p);

struct CompanyInfo {
  std::string name;
  std::string support_contact;
};

// Where the user can send the diagnostic report. Optional in the preset ({"support": {"email"}});
// without an address the interface offers no mail draft.
struct SupportInfo {
  std::string email;
};

struct ClaudeCodeGateway {
  std::string base_url;
  std::string default_model;
};

struct GatewayPreset {
  std::string base_url;
  GatewayProtocol protocol = GatewayProtocol::responses;
  std::string preset_provider_name;
  std::string default_model;
  std::string default_reasoning_effort;
  // Codex's service_tier, written only when the preset names one: Codex warns on every run
  // about a tier the gateway's model list does not advertise.
  std::string codex_service_tier;
  ClaudeCodeGateway claude_code;
};

struct ToolSpec {
  std::string id;  // "codex" or "claude-code"
  std::string display_name;
  std::string npm_package;
  std::string binary;
  std::vector<std::string> version_args;
  std::string config_dir;
};

struct CcSwitchSpec {
  std::string github_repo;
  std::string releases_api;
  std::string download_page;
  std::string intranet_mirror;
  std::string data_dir;
};

struct CodexAppSpec {
  std::string store_product_id;
  std::string windows_msix_x64;
  std::string windows_msix_arm64;
  std::string macos_dmg;
  std::string download_page;
};

struct WindowsRequirement {
  uint32_t min_build = 0;
  std::string label;
};
struct MacosRequirement {
  std::string min_version;
  std::string label;
};
// A Linux distribution the program is built and tested on, from this release on.
struct LinuxDistribution {
  std::string id;           // os-release ID: "debian", "ubuntu", "fedora"
  std::string min_version;  // os-release VERSION_ID: "12", "22.04", "39"
  std::string label;        // "Debian 12+"
  bool operator==(const LinuxDistribution&) const = default;
};
struct LinuxRequirement {
  std::vector<LinuxDistribution> distributions;
};
// Used when the preset names no Linux distributions.
LinuxRequirement default_linux_requirement();
struct OsRequirements {
  WindowsRequirement windows;
  MacosRequirement macos;
  LinuxRequirement linux;
};
struct Requirements {
  std::string node_min_version;
  std::string node_recommended_lts;
  OsRequirements os;
};

struct MirrorEntry {
  std::string id;
  std::string url;
  std::string download_page;
};

// {id, url, downloadPage}, as results carry a mirror.
json mirror_to_json(const MirrorEntry& m);

struct Mirrors {
  std::vector<MirrorEntry> npm_registries;
  std::vector<MirrorEntry> node_dist;
  uint64_t probe_timeout_ms = 0;
};

struct DocsConfig {
  std::string base_url;
  std::string index_path;
  uint64_t cache_ttl_seconds = 0;
};

struct TelemetryConfig {
  bool enabled = false;
  std::string endpoint;
  uint64_t flush_interval_seconds = 0;
};

// The largest download the program takes, by what it is for. A server that
// announces or sends more is cut off. The defaults leave room for the largest
// real installer of each kind (the Codex desktop client's disk image is the
// largest by far).
struct DownloadLimits {
  uint64_t node_max_bytes = 512ull << 20;
  uint64_t cc_switch_max_bytes = 512ull << 20;
  uint64_t codex_app_max_bytes = 2ull << 30;
  // A download that names no kind gets the largest of the three.
  uint64_t for_kind(std::string_view kind) const;
};

struct AppConfig {
  uint32_t schema_version = 0;
  CompanyInfo company;
  SupportInfo support;
  GatewayPreset gateway;
  std::vector<ToolSpec> tools;
  CcSwitchSpec cc_switch;
  CodexAppSpec codex_app;
  Requirements requirements;
  Mirrors mirrors;
  std::vector<std::string> env_vars_to_inspect;
  DocsConfig docs;
  TelemetryConfig telemetry;
  DownloadLimits downloads;  // optional in the preset: {"maxBytes": {"node", "cc-switch", "codex-app"}}

  const ToolSpec* tool(std::string_view id) const;
};

enum class ConfigSource { bundled, bundled_with_override, fallback };
std::string_view config_source_name(ConfigSource s);      // "bundled", …
std::string_view config_source_log_name(ConfigSource s);  // "Bundled", …

// Strict reading: required members must be present, types and value sets are
// checked, unknown members (such as "$comment") are ignored.
Result<AppConfig> app_config_from_json(const json& value);
// Every member, defaults included, in the record's order.
json app_config_to_json(const AppConfig& config);

// The preset compiled into the program, as text.
std::string_view builtin_preset_text();

struct LoadedConfig {
  AppConfig config;
  ConfigSource source = ConfigSource::bundled;
};

// Base document (resource file or built-in), user override merged one level
// deep, then read. Only a base that is not a valid AppConfig fails.
// Empty directories mean "unknown".
Result<LoadedConfig> load_app_config(const std::string& resource_dir,
                                     const std::string& config_dir);

// "zh-CN", "en" or "" from LANG (or LC_ALL when LANG is unset).
std::string locale_hint(const Env& env);

}  // namespace qv
