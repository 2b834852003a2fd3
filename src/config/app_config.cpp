/*
 * Loads the application configuration and converts it between JSON and typed records.
 * load_app_config picks a base document, either the resource file or the embedded preset, lays an
 * optional override file over it and passes the result to app_config_from_json. That runs
 * read_config, whose helpers raise an error naming the path of the bad member, and turns the error
 * into a Result. The source recorded beside the configuration tells whether an override was
 * applied or something had to be ignored. app_config_to_json writes the same shape back, and
 * locale_hint separately derives an interface language from the environment.
 */
#include "config/app_config.hpp"

#include <algorithm>

#include <limits>
#include <sstream>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "core/embedded.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "core/json_input.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

using namespace jr;

// Matching is exact and case-sensitive, so "Responses" is refused. The accepted strings must stay
// in step with protocol_name, which writes them back.
GatewayProtocol read_protocol(const json& v, const std::string& path) {
  std::string s = as_string(v, path);
  if (s == "responses") return GatewayProtocol::responses;
  if (s == "chat_completions") return GatewayProtocol::chat_completions;
  if (s == "anthropic_messages") return GatewayProtocol::anthropic_messages;
  fail("unknown variant `" + s + "` at " + path +
                  ", expected one of `responses`, `chat_completions`, `anthropic_messages`");
}

// The path is carried along only for error messages. The req_str members must be present, while
// those read with opt_str may be left out.
GatewayPreset read_gateway(const json& value, const std::string& path) {
  const json& o = object_at(value, path);
  GatewayPreset g;
  g.base_url = req_str(o, path, "baseUrl");
  g.protocol = read_protocol(member(o, path, "protocol"), where(path, "protocol"));
  g.preset_provider_name = req_str(o, path, "presetProviderName");
  g.default_model = opt_str(o, path, "defaultModel");
  g.default_reasoning_effort = opt_str(o, path, "defaultReasoningEffort");
  g.codex_service_tier = opt_str(o, path, "codexServiceTier");
  // The section may be missing, in which case claude_code keeps its default-constructed values.
  // When it is present it must be an object.
  if (auto it = o.find("claudeCode"); it != o.end()) {
    const std::string at = where(path, "claudeCode");
    const json& c = object_at(*it, at);
    g.claude_code.base_url = opt_str(c, at, "baseUrl");
    g.claude_code.default_model = opt_str(c, at, "defaultModel");
  }
  return g;
}

ToolSpec read_tool(const json& value, const std::string& path) {
  const json& o = object_at(value, path);
  ToolSpec t;
  t.id = req_str(o, path, "id");
  // Only these two ids are accepted, so supporting another tool means extending this test as well
  // as the configuration. Repeated ids are not refused here; AppConfig::tool then returns the
  // first.
  if (t.id != "codex" && t.id != "claude-code")
    fail("unknown variant `" + t.id + "` at " + where(path, "id") +
                    ", expected `codex` or `claude-code`");
  t.display_name = req_str(o, path, "displayName");
  t.npm_package = req_str(o, path, "npmPackage");
  t.binary = req_str(o, path, "binary");
  t.version_args = req_str_list(o, path, "versionArgs");
  t.config_dir = req_str(o, path, "configDir");
  return t;
}

// The id is lowercased, so "Ubuntu" in a file becomes "ubuntu", the same form
// default_linux_requirement uses. Version and label keep their spelling.
LinuxDistribution read_linux_distribution(const json& value, const std::string& path) {
  const json& o = object_at(value, path);
  return {ascii_lower(req_str(o, path, "id")), req_str(o, path, "minVersion"), req_str(o, path, "label")};
}

MirrorEntry read_mirror(const json& value, const std::string& path) {
  const json& o = object_at(value, path);
  return {req_str(o, path, "id"), req_str(o, path, "url"), opt_str(o, path, "downloadPage")};
}

// Reads sections in turn and stops at the first bad member by raising, so a half-filled AppConfig
// never leaves this function. Call it through app_config_from_json, which turns the raised error
// into a Result.
AppConfig read_config(const json& value) {
  const json& o = object_at(value, "top level");
  AppConfig c;
  // The bound given to as_u64 makes the narrowing cast lossless. Without it, 4294967296 would wrap
  // to 0 and pass as a valid version.
  c.schema_version = static_cast<uint32_t>(
      as_u64(member(o, "", "schemaVersion"), "schemaVersion", std::numeric_limits<uint32_t>::max()));

  const json& company = object_at(member(o, "", "company"), "company");
  c.company.name = req_str(company, "company", "name");
  c.company.support_contact = opt_str(company, "company", "supportContact");
  // Optional, and trimmed so that stray spaces around the address in the file do not end up in it.
  if (auto it = o.find("support"); it != o.end()) c.support.email = trim(opt_str(object_at(*it, "support"), "support", "email"));

  c.gateway = read_gateway(member(o, "", "gateway"), "gateway");
  c.tools = req_list(o, "", "tools", read_tool);

  const json& cc = object_at(member(o, "", "ccSwitch"), "ccSwitch");
  // These are filled by position and all come from strings, so swapping two of them would still
  // compile and silently mix up the settings. Keep the order of the record's fields.
  c.cc_switch = {req_str(cc, "ccSwitch", "githubRepo"), req_str(cc, "ccSwitch", "releasesApi"),
                 req_str(cc, "ccSwitch", "downloadPage"), opt_str(cc, "ccSwitch", "intranetMirror"),
                 req_str(cc, "ccSwitch", "dataDir")};

  // An absent section leaves codex_app at its defaults. Its members are positional too, so the
  // same care over order applies.
  if (auto it = o.find("codexApp"); it != o.end()) {
    const json& app = object_at(*it, "codexApp");
    c.codex_app = {opt_str(app, "codexApp", "storeProductId"), opt_str(app, "codexApp", "windowsMsixX64"),
                   opt_str(app, "codexApp", "windowsMsixArm64"), opt_str(app, "codexApp", "macosDmg"),
                   opt_str(app, "codexApp", "downloadPage")};
  }

  const json& req = object_at(member(o, "", "requirements"), "requirements");
  c.requirements.node_min_version = req_str(req, "requirements", "nodeMinVersion");
  c.requirements.node_recommended_lts = req_str(req, "requirements", "nodeRecommendedLts");
  const json& os = object_at(member(req, "requirements", "os"), "requirements.os");
  const json& win = object_at(member(os, "requirements.os", "windows"), "requirements.os.windows");
  // Bounded to 32 bits for the same reason as schemaVersion: the cast must not drop high bits.
  c.requirements.os.windows.min_build = static_cast<uint32_t>(
      as_u64(member(win, "requirements.os.windows", "minBuild"), "requirements.os.windows.minBuild",
             std::numeric_limits<uint32_t>::max()));
  c.requirements.os.windows.label = req_str(win, "requirements.os.windows", "label");
  const json& mac = object_at(member(os, "requirements.os", "macos"), "requirements.os.macos");
  c.requirements.os.macos.min_version = req_str(mac, "requirements.os.macos", "minVersion");
  c.requirements.os.macos.label = req_str(mac, "requirements.os.macos", "label");
  // A configuration without a `linux` member is still valid and gets the built-in list. When the
  // member is present, its list replaces the built-in one entirely; the two are not combined.
  if (auto it = os.find("linux"); it != os.end()) {
    const json& lin = object_at(*it, "requirements.os.linux");
    c.requirements.os.linux.distributions =
        req_list(lin, "requirements.os.linux", "distributions", read_linux_distribution);
  } else {
    c.requirements.os.linux = default_linux_requirement();
  }

  const json& mirrors = object_at(member(o, "", "mirrors"), "mirrors");
  c.mirrors.npm_registries = req_list(mirrors, "mirrors", "npmRegistries", read_mirror);
  c.mirrors.node_dist = req_list(mirrors, "mirrors", "nodeDist", read_mirror);
  // The full 64-bit range is accepted, so code that adds this to a clock value or converts it to a
  // narrower type has to guard against overflow itself.
  c.mirrors.probe_timeout_ms = as_u64(member(mirrors, "mirrors", "probeTimeoutMs"),
                                      "mirrors.probeTimeoutMs", std::numeric_limits<uint64_t>::max());

  c.env_vars_to_inspect = req_str_list(o, "", "envVarsToInspect");

  const json& docs = object_at(member(o, "", "docs"), "docs");
  c.docs.base_url = req_str(docs, "docs", "baseUrl");
  c.docs.index_path = req_str(docs, "docs", "indexPath");
  c.docs.cache_ttl_seconds = as_u64(member(docs, "docs", "cacheTtlSeconds"), "docs.cacheTtlSeconds",
                                    std::numeric_limits<uint64_t>::max());

  const json& tel = object_at(member(o, "", "telemetry"), "telemetry");
  c.telemetry.enabled = as_bool(member(tel, "telemetry", "enabled"), "telemetry.enabled");
  c.telemetry.endpoint = opt_str(tel, "telemetry", "endpoint");
  c.telemetry.flush_interval_seconds =
      as_u64(member(tel, "telemetry", "flushIntervalSeconds"), "telemetry.flushIntervalSeconds",
             std::numeric_limits<uint64_t>::max());

  // Without this section, the limits keep the values DownloadLimits starts with.
  if (auto it = o.find("downloads"); it != o.end()) {
    const json& downloads = object_at(*it, "downloads");
    const json& limits = object_at(member(downloads, "downloads", "maxBytes"), "downloads.maxBytes");
    // Writes only when the kind is listed, so a file may change one limit and leave the others.
    // With {"node": 1000}, node_max_bytes becomes 1000 and the other two stay as they were.
    auto limit = [&](const char* kind, uint64_t& out) {
      if (auto found = limits.find(kind); found != limits.end())
        out = as_u64(*found, std::string("downloads.maxBytes.") + kind, std::numeric_limits<uint64_t>::max());
    };
    // These keys must match the ones in DownloadLimits::for_kind and app_config_to_json.
    limit("node", c.downloads.node_max_bytes);
    limit("cc-switch", c.downloads.cc_switch_max_bytes);
    limit("codex-app", c.downloads.codex_app_max_bytes);
  }
  return c;
}

// Absent is kept apart from unusable because load_app_config treats them differently: a missing
// file is normal, while one that cannot be read or parsed causes a warning and marks the source as
// fallback.
enum class ReadOutcome { absent, parsed, unusable };

// value is meaningful only when the outcome is parsed, and error only when it is unusable.
struct FileRead {
  ReadOutcome outcome = ReadOutcome::absent;
  json value;
  std::string error;
};

// Reports every result through the outcome, so the caller decides how serious a bad file is.
FileRead read_json_file(const std::string& dir, const std::string& relative) {
  FileRead r;
  // An empty directory means there is nowhere to look and counts as absent. Joining it would leave
  // the relative path to be resolved against the working directory.
  if (dir.empty()) return r;
  const std::string path = path_join(dir, relative);
  auto text = read_regular_file(path);
  if (!text) {
    r.outcome = ReadOutcome::unusable;
    r.error = text.error().message();
    return r;
  }
  // The read succeeded but there is no file; r still holds its initial absent outcome.
  if (!*text) return r;
  // The merge below copies the document: a deep one must be refused here.
  auto parsed = parse_json_text(**text);
  if (parsed) {
    r.value = std::move(*parsed);
    r.outcome = ReadOutcome::parsed;
  } else {
    r.outcome = ReadOutcome::unusable;
    r.error = parsed.error().text;
  }
  return r;
}

}  // namespace

json mirror_to_json(const MirrorEntry& m) {
  return json{{"id", m.id}, {"url", m.url}, {"downloadPage", m.download_page}};
}

// Inverse of read_protocol. The return after the switch is reached only by a value outside the
// listed enumerators; with no default label, compilers can warn when a new enumerator is not
// handled.
std::string_view protocol_name(GatewayProtocol p) {
  switch (p) {
    case GatewayProtocol::responses: return "responses";
    case GatewayProtocol::chat_completions: return "chat_completions";
    case GatewayProtocol::anthropic_messages: return "anthropic_messages";
  }
  return "responses";
}

std::string_view config_source_name(ConfigSource s) {
  switch (s) {
    case ConfigSource::bundled: return "bundled";
    case ConfigSource::bundled_with_override: return "bundled_with_override";
    case ConfigSource::fallback: return "fallback";
  }
  return "fallback";
}

// Same cases as config_source_name but in the spelling used for the log line, so a new source has
// to be added to both.
std::string_view config_source_log_name(ConfigSource s) {
  switch (s) {
    case ConfigSource::bundled: return "Bundled";
    case ConfigSource::bundled_with_override: return "BundledWithOverride";
    case ConfigSource::fallback: return "Fallback";
  }
  return "Fallback";
}

// Linear search that returns the first match, or nullptr for an unknown id. The pointer refers
// into tools, so changing that vector or destroying the AppConfig invalidates it.
const ToolSpec* AppConfig::tool(std::string_view id) const {
  for (const auto& t : tools)
    if (t.id == id) return &t;
  return nullptr;
}

// The lambda delays the reading until read_record is running, so that errors raised inside
// read_config can be caught there and turned into a configuration error.
Result<AppConfig> app_config_from_json(const json& value) {
  return read_record([&] { return read_config(value); }, &AppError::config);
}

namespace {
json linux_distributions_to_json(const LinuxRequirement& requirement) {
  json out = json::array();
  for (const auto& d : requirement.distributions)
    out.push_back({{"id", d.id}, {"minVersion", d.min_version}, {"label", d.label}});
  return out;
}
}  // namespace

// Uses the member names read_config expects, so a field added to one must be added to the other.
// Sections that are optional on input are written out even if the source left them out, with the
// defaults then in effect.
json app_config_to_json(const AppConfig& c) {
  json tools = json::array();
  for (const auto& t : c.tools)
    tools.push_back({{"id", t.id},
                     {"displayName", t.display_name},
                     {"npmPackage", t.npm_package},
                     {"binary", t.binary},
                     {"versionArgs", t.version_args},
                     {"configDir", t.config_dir}});
  json npm = json::array(), node = json::array();
  for (const auto& m : c.mirrors.npm_registries) npm.push_back(mirror_to_json(m));
  for (const auto& m : c.mirrors.node_dist) node.push_back(mirror_to_json(m));

  json out;
  out["schemaVersion"] = c.schema_version;
  out["company"] = {{"name", c.company.name}, {"supportContact", c.company.support_contact}};
  // The double braces matter: {{"email", x}} builds an object with one member, whereas {"email",
  // x} would build an array of two elements.
  out["support"] = {{"email", c.support.email}};
  out["gateway"] = {{"baseUrl", c.gateway.base_url},
                    {"protocol", protocol_name(c.gateway.protocol)},
                    {"presetProviderName", c.gateway.preset_provider_name},
                    {"defaultModel", c.gateway.default_model},
                    {"defaultReasoningEffort", c.gateway.default_reasoning_effort},
                    {"codexServiceTier", c.gateway.codex_service_tier},
                    {"claudeCode",
                     {{"baseUrl", c.gateway.claude_code.base_url},
                      {"defaultModel", c.gateway.claude_code.default_model}}}};
  out["tools"] = std::move(tools);
  out["ccSwitch"] = {{"githubRepo", c.cc_switch.github_repo},
                     {"releasesApi", c.cc_switch.releases_api},
                     {"downloadPage", c.cc_switch.download_page},
                     {"intranetMirror", c.cc_switch.intranet_mirror},
                     {"dataDir", c.cc_switch.data_dir}};
  out["codexApp"] = {{"storeProductId", c.codex_app.store_product_id},
                     {"windowsMsixX64", c.codex_app.windows_msix_x64},
                     {"windowsMsixArm64", c.codex_app.windows_msix_arm64},
                     {"macosDmg", c.codex_app.macos_dmg},
                     {"downloadPage", c.codex_app.download_page}};
  out["requirements"] = {
      {"nodeMinVersion", c.requirements.node_min_version},
      {"nodeRecommendedLts", c.requirements.node_recommended_lts},
      {"os",
       {{"windows",
         {{"minBuild", c.requirements.os.windows.min_build}, {"label", c.requirements.os.windows.label}}},
        {"macos",
         {{"minVersion", c.requirements.os.macos.min_version}, {"label", c.requirements.os.macos.label}}},
        {"linux", {{"distributions", linux_distributions_to_json(c.requirements.os.linux)}}}}}};
  out["mirrors"] = {{"npmRegistries", std::move(npm)},
                    {"nodeDist", std::move(node)},
                    {"probeTimeoutMs", c.mirrors.probe_timeout_ms}};
  out["envVarsToInspect"] = c.env_vars_to_inspect;
  out["docs"] = {{"baseUrl", c.docs.base_url},
                 {"indexPath", c.docs.index_path},
                 {"cacheTtlSeconds", c.docs.cache_ttl_seconds}};
  out["telemetry"] = {{"enabled", c.telemetry.enabled},
                      {"endpoint", c.telemetry.endpoint},
                      {"flushIntervalSeconds", c.telemetry.flush_interval_seconds}};
  // Writes the limits in effect, so reading this output back gives the same three numbers even if
  // the defaults change later.
  out["downloads"] = {{"maxBytes",
                       {{"node", c.downloads.node_max_bytes},
                        {"cc-switch", c.downloads.cc_switch_max_bytes},
                        {"codex-app", c.downloads.codex_app_max_bytes}}}};
  return out;
}

uint64_t DownloadLimits::for_kind(std::string_view kind) const {
  if (kind == "node") return node_max_bytes;
  if (kind == "cc-switch") return cc_switch_max_bytes;
  if (kind == "codex-app") return codex_app_max_bytes;
  // An unknown kind gets the largest of the three limits rather than none. With limits of 100, 300
  // and 200, it gets 300.
  return std::max({node_max_bytes, cc_switch_max_bytes, codex_app_max_bytes});
}

// Used when a configuration says nothing about Linux. Each entry is id, minimum version and label,
// with the id already in lowercase because nothing converts it here.
LinuxRequirement default_linux_requirement() {
  return {{{"debian", "12", "Debian 12+"}, {"ubuntu", "22.04", "Ubuntu 22.04+"}, {"fedora", "39", "Fedora 39+"}}};
}

std::string_view builtin_preset_text() { return embedded::app_config_json(); }

// Problems with either file are logged and worked around. An error is returned when the base
// document itself cannot be read as a configuration.
Result<LoadedConfig> load_app_config(const std::string& resource_dir, const std::string& config_dir) {
  auto logger = log::get("config");
  bool fallback = false;

  // 1. Base document.
  json base;
  // Parsing is all that is checked at this point; whether the document has the required members
  // shows only when it is read below.
  FileRead resource = read_json_file(resource_dir, "resources/app-config.json");
  if (resource.outcome == ReadOutcome::parsed) {
    logger->info("config: using runtime resource file");
    base = std::move(resource.value);
  } else {
    // No resource file is an ordinary case, logged as information. An unusable one leads to the
    // same preset but also sets fallback, which later decides the reported source.
    if (resource.outcome == ReadOutcome::absent) {
      logger->info("config: using embedded preset");
    } else {
      logger->warn("config: resource file ignored ({})", redact(resource.error));
      fallback = true;
    }
    // This parse throws on malformed text instead of returning an outcome, so the embedded preset
    // has to be valid JSON.
    base = json::parse(builtin_preset_text());
  }

  // 2. Override.
  FileRead override_file = read_json_file(config_dir, "app-config.json");
  // An absent override needs no message, and an unusable one is skipped: the base is then read
  // alone and the source becomes fallback.
  if (override_file.outcome == ReadOutcome::unusable) {
    logger->warn("config: override file ignored ({})", redact(override_file.error));
    fallback = true;
  }

  LoadedConfig loaded;
  if (override_file.outcome == ReadOutcome::parsed) {
    // 3. Merge one level deep: each top-level member replaces the base's whole.
    json merged = base;
    // The merge works on a copy because base must stay untouched for the second attempt below.
    const json& over = override_file.value;
    if (base.is_object() && over.is_object()) {
      // Nested members are not combined. An override of {"docs": {"baseUrl": "x"}} drops the
      // base's indexPath and cacheTtlSeconds, so the merged document is refused and the base is
      // used. An override must give each section it touches in full.
      for (auto it = over.begin(); it != over.end(); ++it) merged[it.key()] = it.value();
    } else if (!base.is_object() && over.is_object()) {
      // With no object to merge into, the override stands alone and must be a complete
      // configuration.
      merged = over;
    }
    // 4. Read the merged value; an invalid result falls back to the base.
    auto config = app_config_from_json(merged);
    if (config) {
      loaded.config = std::move(config.value());
      // A good override does not hide an earlier problem: if the resource file was unusable, the
      // source is fallback even though the override has been applied.
      loaded.source = fallback ? ConfigSource::fallback : ConfigSource::bundled_with_override;
    } else {
      logger->warn("config: override produced an invalid config ({})", redact(config.error().text));
      // Rejects the override as a whole, including its valid sections. If the base cannot be read
      // either, its error is returned to the caller.
      QV_TRY(base_config, app_config_from_json(base));
      loaded.config = std::move(base_config.value());
      loaded.source = ConfigSource::fallback;
    }
  } else {
    QV_TRY(config, app_config_from_json(base));  // 5. only a resource file can get here
    loaded.config = std::move(config.value());
    loaded.source = fallback ? ConfigSource::fallback : ConfigSource::bundled;
  }

  logger->info("config: source = {}", config_source_log_name(loaded.source));
  return loaded;
}

// Returns "zh-CN", "en" or an empty string, the last meaning that the environment gave no hint.
// LANG is consulted before LC_ALL.
std::string locale_hint(const Env& env) {
  std::optional<std::string> value = env.get("LANG");
  // A value that is not valid UTF-8 is treated as unset, so LC_ALL gets its turn.
  if (value && !valid_utf8(*value)) value.reset();
  if (!value) {
    value = env.get("LC_ALL");
    if (value && !valid_utf8(*value)) value.reset();
  }
  if (!value || value->empty()) return "";
  std::string lower = ascii_lower(*value);
  // Only the first two letters count, ignoring case: "zh_CN.UTF-8" and "zh_TW.UTF-8" both give
  // "zh-CN", while "de_DE.UTF-8" and "C" give "en".
  if (lower.size() >= 2 && lower.compare(0, 2, "zh") == 0) return "zh-CN";
  return "en";
}

}  // namespace qv
