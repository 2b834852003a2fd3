// Removing conflicting environment variables at their source: registry values,
// start-up file lines (commented out, never deleted) and launchd. Values are
// carried in the plan for the confirmation and the change test only; results
// and logs name items by label.
#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include "core/enum_names.hpp"
#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "remediate/backup.hpp"
#include "remediate/remediate.hpp"
#include "remediate/user_files.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kLaunchctlTimeout{20'000};
// The leading "#" turns a start-up line into a shell comment. The text holds no line break, so
// prefixing one line leaves the numbers of the lines below unchanged.
constexpr const char* kRemovedPrefix = "# removed by Quillmarsh Vidodivazu: ";
constexpr const char* kValueChanged = "value changed since the preview";

// These names travel in the plan's JSON: to_json writes them and read_item parses them, so both
// sides depend on the spelling.
constexpr EnumNames<CleanupAction, 5> kActionNames{{{
    {CleanupAction::delete_user_registry, "delete_user_registry"},
    {CleanupAction::delete_machine_registry, "delete_machine_registry"},
    {CleanupAction::comment_out_rc_line, "comment_out_rc_line"},
    {CleanupAction::launchctl_unsetenv, "launchctl_unsetenv"},
    {CleanupAction::none, "none"},
}}};
// none has to stay the last entry, so a new action goes before it and the entry count grows with
// it; otherwise the build stops.
static_assert(kActionNames.complete() && kActionNames.entries.back().value == CleanupAction::none);
// The kinds plan_name hands out. read_choice refuses others when a plan is read back, so a new
// source has to be added in both places.
constexpr std::array<std::string_view, 5> kSourceKinds = {"process", "user_registry", "machine_registry", "shell_rc",
                                                          "launchctl"};


// ---- lines of a file ----

// Where line `number` (1-based) begins, if the text has that many lines.
std::optional<size_t> line_offset(const std::string& text, size_t number) {
  size_t start = 0;
  // The scan stops at the end of the text, so a final line break does not open another line:
  // "a\nb\n" has lines at offsets 0 and 2, and number 3 gives nullopt. Number 0 never matches
  // because n starts at 1, and an empty text has no lines.
  for (size_t n = 1; start < text.size(); ++n) {
    if (n == number) return start;
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

// The line at `number` without its ending ("\n", "\r\n" or none).
std::optional<std::string> line_at(const std::string& text, size_t number) {
  auto start = line_offset(text, number);
  if (!start) return std::nullopt;
  size_t end = std::min(text.find('\n', *start), text.size());
  if (end > *start && text[end - 1] == '\r') --end;
  return text.substr(*start, end - *start);
}

struct RcLocation {
  std::string path;
  size_t line = 0;
};

// "path:line" with a decimal line number (an optional leading "+").
std::optional<RcLocation> parse_location(const std::string& location, const std::string& home) {
  // The last colon splits the text, so the path may hold colons itself: "/a:b/rc:7" gives
  // "/a:b/rc" and 7.
  size_t colon = location.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string digits = location.substr(colon + 1);
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  // Eighteen digits stay below 10^18, which fits an unsigned 64-bit number, so stoull below cannot
  // overflow and throw. The digits-only check rules out its other failure.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  RcLocation out;
  out.path = location.substr(0, colon);
  out.line = std::stoull(digits);
  // plan_name writes locations through home_display, so a "~/" has to be expanded before the file
  // can be opened.
  if (out.path.starts_with("~/")) out.path = expand_home(out.path, home);
  return out;
}

// ---- planning ----

std::string reg_delete_command(const std::string& key, const std::string& name) {
  // Text for the user to read; carry_out deletes through the registry editor and does not run it.
  return "reg delete \"" + key + "\" /v " + name + " /f";
}

// line stays unset here; plan_name fills it in for start-up file items alone.
EnvCleanupItem make_item(const std::string& name, const char* kind, std::string location,
                         std::optional<std::string> value, CleanupAction action, std::string display) {
  EnvCleanupItem item;
  item.name = name;
  item.source = {kind, std::move(location)};
  item.value = std::move(value);
  item.action = action;
  item.display_command = std::move(display);
  return item;
}

// Adds an item for each place found to set the variable: user registry, machine registry, start-up
// files, then launchctl. The process's own copy is listed only when none of these had one, with an
// action of none because there is no stored source to change.
void plan_name(const std::string& name, const std::vector<std::string>& files, RemediateContext& ctx,
               std::vector<EnvCleanupItem>& items) {
  // items already holds the entries of earlier names, so comparing with this size later tells
  // whether this name added any.
  const size_t first = items.size();
  if (ctx.platform == Platform::windows && ctx.registry) {
    // The stored text: it is what is deleted, and what must not have changed since the preview.
    auto stored = [&](RegistryScope scope) -> std::optional<std::string> {
      auto v = ctx.registry->value(scope, name);
      return v ? std::optional(v->raw) : std::nullopt;
    };
    if (auto v = stored(RegistryScope::user))
      items.push_back(make_item(name, "user_registry", kUserEnvironmentKey, v, CleanupAction::delete_user_registry,
                                reg_delete_command(kUserEnvironmentKey, name)));
    if (auto v = stored(RegistryScope::machine))
      items.push_back(make_item(name, "machine_registry", kMachineEnvironmentKey, v,
                                CleanupAction::delete_machine_registry,
                                reg_delete_command(kMachineEnvironmentKey, name) + "  (as administrator)"));
  }
  for (const auto& file : files) {
    for (const auto& hit : scan_startup_file(file, {name})) {
      std::string location = home_display(file, ctx.env.home) + ":" + std::to_string(hit.line_number);
      auto value = assigned_value(hit.line, name);
      EnvCleanupItem item = make_item(name, "shell_rc", location, value, CleanupAction::comment_out_rc_line,
                                      "# comment out " + location + " (backup first)");
      // The full line is kept beside the value, so a change elsewhere in the line is noticed
      // before the edit as well.
      item.line = hit.line;
      items.push_back(std::move(item));
    }
  }
  if (ctx.platform == Platform::macos)
    if (auto v = launchctl_getenv(name, ctx.env, kLaunchctlTimeout))
      items.push_back(make_item(name, "launchctl", "launchctl", v, CleanupAction::launchctl_unsetenv,
                                "launchctl unsetenv " + name));
  if (items.size() == first)
    if (auto v = ctx.env.get(name)) items.push_back(make_item(name, "process", "process", v, CleanupAction::none, ""));
}

// ---- applying ----

Status comment_out(const EnvCleanupItem& item, const RemediateContext& ctx, std::vector<std::string>& backups) {
  const std::string& location = item.source.location;
  auto where = parse_location(location, ctx.env.home);
  if (!where) return AppError::invalid_input("unrecognised location " + redact(location));

  // Held from the read to the write, so no other edit under this mutex can slip in between the
  // comparison and the replacement.
  std::lock_guard lock(user_file_edit_mutex());
  QV_TRY(text, read_user_file(where->path));
  if (!*text) return AppError::io("cannot read " + where->path + ": the file no longer exists");
  auto current = line_at(**text, where->line);
  if (!current) return AppError::invalid_input(location + ": line not found");
  // The line may have changed since the rebuilt plan read it.
  if (item.line && *current != *item.line) return AppError::invalid_input(kValueChanged);
  auto edited = comment_out_line(**text, where->line);
  if (!edited) return AppError::invalid_input(location + ": line not found");

  // A failed backup ends the edit before the file is touched. The backup's path is recorded before
  // the write, so it stays in the result even if the write then fails.
  QV_TRY(backup, backup_file(where->path));
  if (*backup) backups.push_back(**backup);
  return write_file_atomic(where->path, *edited);
}

// Performs the one change an item stands for. Only the start-up file branch adds to backups, and a
// missing registry editor becomes an ordinary item error.
Status carry_out(const EnvCleanupItem& item, RemediateContext& ctx, std::vector<std::string>& backups) {
  auto no_registry = [] { return AppError::unsupported("the Windows registry is not available in this build"); };
  switch (item.action) {
    case CleanupAction::delete_user_registry:
      return ctx.registry ? ctx.registry->delete_user_value(item.name) : no_registry();
    case CleanupAction::delete_machine_registry:
      return ctx.registry ? ctx.registry->delete_machine_value(item.name) : no_registry();
    case CleanupAction::comment_out_rc_line: return comment_out(item, ctx, backups);
    case CleanupAction::launchctl_unsetenv: return launchctl_unsetenv(item.name, ctx.env, kLaunchctlTimeout);
    case CleanupAction::none: break;
  }
  // Reached for none, so a variable found only in this process is reported as failed with this
  // advice.
  return AppError::other("set only in this process; restart the launcher instead");
}

// The text an item failure is reported with: the bare text where the error has
// one, redacted, and without the item's value should a tool have echoed it.
std::string failure_text(const AppError& error, const EnvCleanupItem& item) {
  std::string text = redact(error.text.empty() ? error.message() : error.text);
  return item.value ? redact_value(text, *item.value) : text;
}

// Identity is name, kind, location and action. Value and line are left out so that the caller can
// report a changed item as changed and not as missing.
const EnvCleanupItem* find_match(const std::vector<EnvCleanupItem>& items, const EnvCleanupItem& wanted) {
  for (const auto& item : items)
    if (item.name == wanted.name && item.source.kind == wanted.source.kind &&
        item.source.location == wanted.source.location && item.action == wanted.action)
      return &item;
  return nullptr;
}

// The file part of a "path:line" location.
std::string location_file(const std::string& location) { return location.substr(0, location.rfind(':')); }

// The same assignment found at another line of the same file: lines were added
// or removed above it since the preview, and it is not gone.
const EnvCleanupItem* find_moved(const std::vector<EnvCleanupItem>& items, const EnvCleanupItem& wanted) {
  // Only start-up file locations carry a line number that can shift. An item from "~/.zshrc:12"
  // matches one now at "~/.zshrc:14", since location_file cuts both to "~/.zshrc".
  if (wanted.action != CleanupAction::comment_out_rc_line) return nullptr;
  for (const auto& item : items)
    if (item.name == wanted.name && item.action == wanted.action &&
        location_file(item.source.location) == location_file(wanted.source.location))
      return &item;
  return nullptr;
}

// A plan travels as JSON, which carries text only: a line or value with bytes
// that are not UTF-8 comes back with U+FFFD in their place. Both sides are
// compared in that form, so such a line can still be removed.
bool same_text(const std::optional<std::string>& from_file, const std::optional<std::string>& from_plan) {
  // Two absent texts count as equal; an absent and a present one do not.
  if (!from_file || !from_plan) return from_file.has_value() == from_plan.has_value();
  return *from_file == *from_plan || to_valid_utf8(*from_file) == *from_plan;
}

// ---- reading a plan back ----

std::string read_choice(const json& o, const std::string& path, const std::string& key,
                        const std::array<std::string_view, 5>& choices) {
  std::string value = jr::req_str(o, path, key);
  if (std::find(choices.begin(), choices.end(), value) == choices.end())
    jr::fail("unknown variant `" + value + "` at " + jr::where(path, key));
  return value;
}

// Reads the keys that to_json writes for an item, and passes path along so that an error can name
// the place. value and line may be null, as registry items have no line.
EnvCleanupItem read_item(const json& v, const std::string& path) {
  const json& o = jr::object_at(v, path);
  EnvCleanupItem item;
  item.name = jr::req_str(o, path, "name");
  const std::string source_path = jr::where(path, "source");
  const json& source = jr::object_at(jr::member(o, path, "source"), source_path);
  item.source.kind = read_choice(source, source_path, "kind", kSourceKinds);
  item.source.location = jr::req_str(source, source_path, "location");
  item.value = jr::nullable_str(o, path, "value");
  item.line = jr::nullable_str(o, path, "line");
  item.action = jr::req_variant(o, path, "action", [](const std::string& name) { return kActionNames.parse(name); });
  item.display_command = jr::req_str(o, path, "displayCommand");
  return item;
}

}  // namespace

std::string_view cleanup_action_name(CleanupAction action) { return kActionNames.name(action); }

std::string EnvCleanupItem::label() const { return name + " \u2190 " + source.location; }

namespace {
// A proxy variable is offered for clean-up only when a diagnosis found it sending
// traffic to a proxy that does not answer; NO_PROXY only ever narrows a proxy.
bool is_proxy_name(const std::string& name) {
  std::string lower = ascii_lower(name);
  return lower == "http_proxy" || lower == "https_proxy" || lower == "all_proxy";
}
}  // namespace

// A name has to pass two tests: be a conflicting or proxy name, and be listed in
// env_vars_to_inspect. The list comparison ignores ASCII case and surrounding blanks, so "
// Http_Proxy " passes when the list holds "HTTP_PROXY".
bool is_cleanable_name(std::string_view name, const AppConfig& config) {
  std::string trimmed = trim(name);
  if (trimmed.empty() || !(is_conflicting_name(trimmed) || is_proxy_name(trimmed))) return false;
  const std::string lower = ascii_lower(trimmed);
  for (const auto& inspected : config.env_vars_to_inspect)
    if (ascii_lower(inspected) == lower) return true;
  return false;
}

// Returns the whole new text and leaves reading, backup and writing to the caller. For "a\nb\n"
// and number 2 the offset is 2, so the prefix lands between "a\n" and "b\n".
std::optional<std::string> comment_out_line(const std::string& text, size_t number) {
  // The prefix goes in front; the old line and its ending stay byte for byte.
  auto start = line_offset(text, number);
  if (!start) return std::nullopt;
  return text.substr(0, *start) + kRemovedPrefix + text.substr(*start);
}

// Looks up the current sources and changes nothing. Names that fail is_cleanable_name are skipped
// without an error. apply_env_cleanup calls this again, so a plan that comes back passes through
// the same filter.
Result<EnvCleanupPlan> plan_env_cleanup(const std::vector<std::string>& names, RemediateContext& ctx) {
  EnvCleanupPlan plan;
  plan.platform = std::string(platform_name(ctx.platform));
  const auto files = startup_files(ctx.platform, ctx.env.home);
  for (const auto& requested : names)
    if (is_cleanable_name(requested, ctx.config)) plan_name(trim(requested), files, ctx, plan.items);
  plan.requires_admin = std::any_of(plan.items.begin(), plan.items.end(), [](const EnvCleanupItem& item) {
    return item.action == CleanupAction::delete_machine_registry;
  });
  return plan;
}

// Treats the received plan as a request: the sources are looked up again, each received item is
// matched with a fresh one, and the fresh one is carried out. A failing item is recorded and the
// loop goes on, so a result can hold both removed and failed entries.
Result<EnvCleanupResult> apply_env_cleanup(const EnvCleanupPlan& received, RemediateContext& ctx) {
  std::vector<std::string> names;
  // Each name goes in once, because the planner would list the sources of a repeated name twice.
  for (const auto& item : received.items)
    if (std::find(names.begin(), names.end(), item.name) == names.end()) names.push_back(item.name);
  QV_TRY(rebuilt, plan_env_cleanup(names, ctx));

  auto logger = log::get("remediate");
  EnvCleanupResult result;
  bool registry_changed = false;
  for (const auto& item : received.items) {
    const std::string label = item.label();
    const EnvCleanupItem* current = find_match(rebuilt->items, item);
    if (!current) {
      // A start-up assignment now on another line is reported and not edited, since the
      // confirmation was for the old place. Other missing items count as removed, except those
      // with action none, which are left out of the result.
      if (const EnvCleanupItem* moved = find_moved(rebuilt->items, item))
        result.failed.push_back(label + ": moved to " + moved->source.location + " since the preview");
      else if (item.action != CleanupAction::none)
        result.removed.push_back(label + " (already removed)");
      continue;
    }
    // Value and line have to match what is stored now, so a value set after the preview is not
    // deleted on the strength of the old confirmation.
    if (!same_text(current->value, item.value) || !same_text(current->line, item.line)) {
      result.failed.push_back(label + ": " + kValueChanged);
      continue;
    }
    // Passes current and not item: its line has the file's own bytes, while the received one may
    // hold U+FFFD, and comment_out compares exactly.
    Status done = carry_out(*current, ctx, result.backups);
    if (!done) {
      result.failed.push_back(label + ": " + failure_text(done.error(), *current));
      continue;
    }
    result.removed.push_back(label);
    logger->info("env cleanup: removed {}", redact(label));
    registry_changed = registry_changed || item.action == CleanupAction::delete_user_registry ||
                       item.action == CleanupAction::delete_machine_registry;
  }
  // Sent once after the loop, however many registry values went, and also when other items failed.
  if (registry_changed && ctx.registry) broadcast_settings_change(*ctx.registry);
  return result;
}

// An absent value or line is written as null and not left out, and the keys have to stay the ones
// read_item asks for.
json to_json(const EnvCleanupItem& item) {
  json out;
  out["name"] = item.name;
  out["source"] = to_json(item.source);
  out["value"] = item.value ? json(*item.value) : json(nullptr);
  out["line"] = item.line ? json(*item.line) : json(nullptr);
  out["action"] = std::string(cleanup_action_name(item.action));
  out["displayCommand"] = item.display_command;
  return out;
}

json to_json(const EnvCleanupPlan& plan) {
  json items = json::array();
  for (const auto& item : plan.items) items.push_back(to_json(item));
  json out;
  out["platform"] = plan.platform;
  out["items"] = std::move(items);
  out["requiresAdmin"] = plan.requires_admin;
  return out;
}

json to_json(const EnvCleanupResult& result) {
  json out;
  out["removed"] = result.removed;
  out["failed"] = result.failed;
  out["backups"] = result.backups;
  return out;
}

// Checks the shape of the plan only. Whether it still fits the machine is settled when
// apply_env_cleanup looks the sources up again.
Result<EnvCleanupPlan> env_cleanup_plan_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    EnvCleanupPlan plan;
    plan.platform = jr::req_str(o, "", "platform");
    plan.items = jr::req_list(o, "", "items", read_item);
    plan.requires_admin = jr::req_bool(o, "", "requiresAdmin");
    return plan;
  });
}

}  // namespace qv
