/*
 * Builds the Codex config.toml from a request, compares it with the live file, writes it and
 * restores it from backups. Status, apply and restore all find the file through codex_config_path.
 * Apply does its content checks before it touches the disk, then makes the folder, backs up the
 * live file and replaces it, in that order. Restore takes the first entry of codex_config_backups,
 * so it depends on that list being sorted newest first.
 */
#include "codex_config/codex_config.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <toml++/toml.h>

#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "guide/gateway_rules.hpp"
#include "remediate/backup.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

// A backup is recognised by its name: the config file's name, this marker, a time stamp with an
// optional number, then the ending.
constexpr std::string_view kBackupMarker = ".quillmarsh-";
constexpr std::string_view kBackupEnding = ".bak";

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Only the value is quoted and escaped; the key goes out as given and has to be a valid bare TOML
// key.
std::string line(std::string_view key, std::string_view value) {
  return std::string(key) + " = " + toml_basic_string(value);
}

// The base URL Codex will use; an address the rules cannot read is written as typed.
std::string template_base_url(std::string_view typed, const AppConfig& config) {
  UrlPreview preview = effective_url(typed, config.gateway.protocol, config);
  if (preview.rule == UrlRule::invalid || preview.effective_url.empty()) return trim(typed);
  return preview.effective_url;
}

// Creates the folder and its missing parents, each owner-only.
Status make_private_dirs(const fs::path& dir) {
  // Collected from the deepest folder upwards and created in reverse, since a parent has to exist
  // before its child. If only /a exists, /a/b/c gives the list /a/b/c, /a/b, and /a/b is made
  // first. Folders that already exist keep their permissions.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this the loop would not end if even the root were
    // reported as missing.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#ifdef _WIN32
    // No mode: a folder in the user's profile inherits an access list that is already the user's alone.
    fs::create_directory(*it, ec);
    if (ec) return AppError::io("cannot create folder " + path_to_utf8(*it) + ": " + ec.message());
#else
    // EEXIST is no failure: another process may have made the folder since the walk above.
    if (::mkdir(it->c_str(), kCodexConfigDirMode) != 0 && errno != EEXIST)
      return AppError::io("cannot create folder " + path_to_utf8(*it) + ": " + std::strerror(errno));
#endif
  }
  return ok_status();
}

std::string normalise_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only in front of a line feed, so "a\r\nb\rc" becomes "a\nb\rc" with
    // the lone one kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string strip_trailing_whitespace(std::string text) {
  while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.back()) != std::string_view::npos)
    text.pop_back();
  return text;
}

// Orders backups by their time stamp and then by the collision number, so that
// "-2" (made later in the same second) comes before the plain name.
struct BackupKey {
  std::string stamp;
  int number = 1;
};

// The name has to be at least as long as prefix and ending together, or the length below would
// wrap around; codex_config_backups checks this first. "20260102-030405-2" gives that stamp and
// number 2, and without the "-2" the number is 1.
BackupKey backup_key(const std::string& name, size_t prefix_length) {
  std::string middle = name.substr(prefix_length, name.size() - prefix_length - kBackupEnding.size());
  BackupKey key{middle, 1};
  size_t dash = middle.rfind('-');
  // "YYYYmmdd-HHMMSS" has one dash at 8; a second one starts the number.
  if (dash != std::string::npos && dash > 8) {
    std::string digits = middle.substr(dash + 1);
    // The limit of three digits keeps stoi in range. A tail that does not fit leaves the whole
    // middle part as the stamp.
    if (!digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      key.stamp = middle.substr(0, dash);
      key.number = std::stoi(digits);
    }
  }
  return key;
}

// Turns an unreadable file into an error, for restore, where the content is required;
// codex_config_status treats the same case as a normal answer.
Result<std::string> read_whole(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return AppError::io("cannot read " + path);
  return *text;
}

}  // namespace

// These words are also the ones codex_config_request_from_json accepts, so both places have to
// change together.
std::string_view auto_compact_scope_name(AutoCompactScope scope) {
  return scope == AutoCompactScope::total ? "total" : "body_after_prefix";
}

Result<CodexConfigRequest> codex_config_request_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    CodexConfigRequest r;
    r.provider_name = jr::req_str(o, "", "providerName");
    r.base_url = jr::req_str(o, "", "baseUrl");
    r.model = jr::req_str(o, "", "model");
    r.reasoning_effort = jr::req_str(o, "", "reasoningEffort");
    std::string scope = jr::req_str(o, "", "autoCompactScope");
    if (scope == "total")
      r.auto_compact_scope = AutoCompactScope::total;
    else if (scope == "body_after_prefix")
      r.auto_compact_scope = AutoCompactScope::body_after_prefix;
    else
      jr::fail("unknown variant `" + scope + "` at autoCompactScope, expected `body_after_prefix` or `total`");
    return r;
  });
}

std::string toml_basic_string(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    // Made unsigned so that UTF-8 bytes from 0x80 up are not negative; as signed values they would
    // pass the test for control characters below and be escaped one by one.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // DEL is a control character that TOML refuses raw, like those below space.
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Blank optional values leave their line out instead of writing an empty string, and
// config_keys_match then does not ask for that key. The provider name falls back to the preset
// from the config before it is dropped.
std::string codex_config_template(const CodexConfigRequest& request, const AppConfig& config) {
  const std::string model = trim(request.model);
  const std::string effort = trim(request.reasoning_effort);
  std::string name = trim(request.provider_name);
  if (name.empty()) name = trim(config.gateway.preset_provider_name);

  std::vector<std::string> lines;
  if (!model.empty()) lines.push_back(line("model", model));
  lines.push_back(line("model_provider", kCodexProviderId));
  if (!effort.empty()) lines.push_back(line("model_reasoning_effort", effort));
  lines.push_back(line("sandbox_mode", "workspace-write"));
  lines.push_back("model_context_window = 372000");
  lines.push_back("model_auto_compact_token_limit = 300000");
  lines.push_back(line("model_auto_compact_token_limit_scope", auto_compact_scope_name(request.auto_compact_scope)));
  lines.push_back("");
  if (std::string tier = trim(config.gateway.codex_service_tier); !tier.empty()) {
    lines.push_back(line("service_tier", tier));
    lines.push_back("");
  }
  // In TOML, keys after this header belong to its table, so every top-level key, service_tier
  // included, has to be written above it.
  lines.push_back("[model_providers." + std::string(kCodexProviderId) + "]");
  if (!name.empty()) lines.push_back(line("name", name));
  lines.push_back(line("base_url", template_base_url(request.base_url, config)));
  lines.push_back("wire_api = \"responses\"");
  lines.push_back("requires_openai_auth = true");
  lines.push_back(line("experimental_bearer_token", kApiKeyPlaceholder));

  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Tests the syntax only; which keys are present and what they hold is not looked at.
Status check_toml(std::string_view content) {
  try {
    toml::table parsed = toml::parse(content);
    (void)parsed;
    return ok_status();
  } catch (const toml::parse_error& e) {
    // The parser may quote a piece of the text, which holds the key.
    return AppError::invalid_input("config.toml is not valid TOML: " + redact(std::string(e.description())));
  }
}

Result<std::string> codex_config_path(const AppConfig& config, const std::string& home) {
  std::string dir = "~/.codex";
  for (const auto& tool : config.tools) {
    // The first tool entry with this id decides. If its folder is blank, the default stays and
    // later entries are not consulted.
    if (tool.id != "codex") continue;
    if (!is_blank(tool.config_dir)) dir = tool.config_dir;
    break;
  }
  dir = expand_home(dir, home);
  // Without a home "~/.codex" would be taken relative to wherever we run.
  if (dir.empty() || !path_from_utf8(dir).is_absolute()) return AppError::other("codex config dir unavailable");
  return path_join(dir, "config.toml");
}

std::vector<std::string> codex_config_backups(const std::string& config_path) {
  const fs::path file = path_from_utf8(config_path);
  const std::string prefix = path_to_utf8(file.filename()) + std::string(kBackupMarker);
  std::vector<std::pair<BackupKey, std::string>> found;
  std::error_code ec;
  fs::directory_iterator it(file.parent_path(), ec);
  // A folder that is missing or cannot be opened counts as having no backups, not as an error.
  if (ec) return {};
  for (const auto& entry : it) {
    std::string name = path_to_utf8(entry.path().filename());
    // The length test also rules out names in which prefix and ending would overlap, which
    // backup_key relies on.
    if (name.size() < prefix.size() + kBackupEnding.size() || !name.starts_with(prefix) ||
        !name.ends_with(kBackupEnding))
      continue;
    found.push_back({backup_key(name, prefix.size()), path_to_utf8(entry.path())});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // The stamps put the year first and have a fixed width, so comparing them as text compares
    // them by time. The path breaks the remaining ties to keep the order stable between calls.
    if (a.first.stamp != b.first.stamp) return a.first.stamp > b.first.stamp;
    if (a.first.number != b.first.number) return a.first.number > b.first.number;
    return a.second > b.second;
  });
  std::vector<std::string> paths;
  for (auto& [key, path] : found) paths.push_back(std::move(path));
  return paths;
}

namespace {

// One value as TOML writes it, for comparing values of any type.
std::string toml_text(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

// Every key the template sets, with the same value in the file; `path` names the table.
bool table_keys_match(const toml::table& wanted, const toml::table& current) {
  // Walks the template's keys only, so settings the user added to the file do not count as a
  // difference.
  for (const auto& [key, node] : wanted) {
    const toml::node* have = current.get(key.str());
    if (!have) return false;
    if (const toml::table* sub = node.as_table()) {
      // The same key holding a plain value where the template has a table is a mismatch.
      const toml::table* have_sub = have->as_table();
      if (!have_sub || !table_keys_match(*sub, *have_sub)) return false;
      continue;
    }
    // The key itself is never in the template; any token of the user's stands in for it.
    if (node.value<std::string>() == std::string(kApiKeyPlaceholder)) {
      auto token = have->value<std::string>();
      if (!token || trim(*token).empty()) return false;
      continue;
    }
    if (toml_text(node) != toml_text(*have)) return false;
  }
  return true;
}

}  // namespace

bool config_keys_match(std::string_view current, std::string_view template_text) {
  try {
    // The template goes first because the comparison is one-sided; swapped, extra keys in the
    // user's file would make it fail.
    return table_keys_match(toml::parse(template_text), toml::parse(current));
  } catch (const toml::parse_error&) {
    // If either text does not parse, there are no keys to compare, so the plain text decides.
    return same_config_text(current, template_text);
  }
}

// Ignores CRLF against LF and whitespace at the very end of the text; spaces at the end of an
// inner line still count.
bool same_config_text(std::string_view a, std::string_view b) {
  return strip_trailing_whitespace(normalise_line_endings(a)) == strip_trailing_whitespace(normalise_line_endings(b));
}

json to_json(const CodexConfigStatus& s) {
  json o = json::object();
  o["path"] = s.path;
  o["exists"] = s.exists;
  o["currentRedacted"] = s.current_redacted ? json(*s.current_redacted) : json(nullptr);
  o["backups"] = s.backups;
  o["matchesTemplate"] = s.matches_template ? json(*s.matches_template) : json(nullptr);
  return o;
}

json to_json(const CodexConfigApplied& a) {
  json o = json::object();
  o["path"] = a.path;
  o["backupPath"] = a.backup_path ? json(*a.backup_path) : json(nullptr);
  o["bytes"] = a.bytes;
  return o;
}

Result<CodexConfigStatus> codex_config_status(const std::optional<std::string>& template_text,
                                              const AppConfig& config, const Env& env) {
  QV_TRY(path, codex_config_path(config, env.home));
  CodexConfigStatus status;
  status.path = *path;
  // Listed before the live file is read, so backups are reported even when that file is gone.
  status.backups = codex_config_backups(*path);
  auto current = read_text_file(*path);
  // Without a readable file the status goes out with path and backups only, and no comparison is
  // made.
  if (!current) return status;
  status.exists = true;
  // Secrets are masked before the text leaves this function, and the bytes are made valid UTF-8
  // because the status is written as JSON.
  status.current_redacted = to_valid_utf8(redact(*current));
  // Compares the text as read, not the redacted copy, whose masked values could differ from the
  // template's.
  if (template_text && !is_blank(*template_text)) status.matches_template = config_keys_match(*current, *template_text);
  return status;
}

Result<CodexConfigApplied> apply_codex_config(std::string_view content, const AppConfig& config, const Env& env) {
  if (is_blank(content)) return AppError::invalid_input("config.toml content is empty");
  if (content.size() > kMaxCodexConfigBytes)
    return AppError::invalid_input("config.toml content is too large (more than 1 MiB)");
  if (Status valid = check_toml(content); !valid) return valid.error();

  QV_TRY(path, codex_config_path(config, env.home));
  if (Status made = make_private_dirs(path_from_utf8(*path).parent_path()); !made) return made.error();
  // Has to come before the write, and an error here ends the call with the live file untouched.
  // The optional inside is empty when there was nothing to back up.
  QV_TRY(backup, backup_file(*path));

  std::string text = normalise_line_endings(content);
  // Ends the file with a line feed. The size reported below is that of this final text, so "x =
  // 1\r\n" counts as 6 bytes, not 7.
  if (text.empty() || text.back() != '\n') text += '\n';
  if (Status written = write_file_atomic(*path, text, kCodexConfigFileMode); !written) return written.error();

  log::get("remediate")->info("codex config.toml written to {} ({} bytes, backup: {})", *path, text.size(),
                              backup->value_or("none"));
  return CodexConfigApplied{*path, *backup, text.size()};
}

Result<CodexConfigApplied> restore_codex_config(const AppConfig& config, const Env& env) {
  QV_TRY(path, codex_config_path(config, env.home));
  // The list has to be taken before backup_file runs below; afterwards the copy of the current
  // file would be the newest, and restoring would change nothing.
  auto backups = codex_config_backups(*path);
  if (backups.empty()) return AppError::invalid_input("no backup to restore");
  const std::string& newest = backups.front();

  // Read before anything is changed, so an unreadable backup leaves the live file as it was. The
  // content is written back byte for byte, without the TOML check or line ending changes of apply.
  QV_TRY(content, read_whole(newest));
  // The file being replaced becomes the newest backup, so a restore can be undone.
  QV_TRY(previous, backup_file(*path));
  if (Status written = write_file_atomic(*path, *content, kCodexConfigFileMode); !written) return written.error();
  std::error_code removed;
  // Deleted last, so the backup still exists if the write fails. With live file A and backup B, a
  // restore leaves B live and A as backup, and a second restore brings A back. A false result
  // without an error code means the file was already gone.
  if (!fs::remove(path_from_utf8(newest), removed) || removed)
    return AppError::io("cannot delete " + newest + ": " + (removed ? removed.message() : "it is gone"));

  log::get("remediate")->info("codex config.toml restored from {} (previous live file kept as {})", newest,
                              previous->value_or("none"));
  return CodexConfigApplied{*path, *previous, content->size()};
}

}  // namespace qv
