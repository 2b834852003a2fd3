// Adding a directory to the user's own PATH: one line appended to the login
// shell's start-up file, or the user Path value in the Windows registry.
#include <cctype>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "remediate/backup.hpp"
#include "remediate/remediate.hpp"
#include "remediate/user_files.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Ends the added line as a shell comment. As the line itself does not start with "#",
// file_mentions still counts it as active on a later run.
constexpr const char* kMarker = "# added by Quillmarsh Vidodivazu";
constexpr const char* kUserPathLocation = "HKCU\\Environment\\Path";

// A plan together with what applying it needs.
struct PlannedRepair {
  PathRepairPlan plan;
  std::string startup_file;  // macOS, Linux
  std::string line;          // macOS, Linux
  std::string new_path;      // Windows
  // Unset when the user has no Path value; there is then nothing to back up.
  std::optional<RegistryValue> old_path;  // Windows: the user Path as stored now
};

Result<std::string> validate_dir(const std::string& given, const RemediateContext& ctx) {
  // The trimmed text is what gets checked and returned, so later steps must use the result and not
  // given.
  std::string dir = trim(given);
  if (dir.empty()) return AppError::invalid_input("directory is empty");
  if (!is_absolute_path(ctx.platform, dir)) return AppError::invalid_input("directory must be an absolute path");
  // A line break would turn the appended line into several shell commands.
  if (has_control_character(dir)) return AppError::invalid_input("directory contains a control character");
  if (!ctx.directory_exists(dir)) return AppError::invalid_input("directory does not exist: " + redact(dir));
  if (ctx.env.home.empty()) return AppError::other("home directory unavailable");
  return dir;
}

std::string normalise_entry(Platform platform, std::string_view entry) {
  // Brings different spellings of one folder together. On Windows, "C:\Tools\" inside double
  // quotes loses the quotes, then the last backslash, and becomes C:/Tools before case folding.
  // The result is for comparison only and is not written anywhere.
  std::string s = trim(entry);
  while (!s.empty() && s.front() == '"') s.erase(s.begin());
  while (!s.empty() && s.back() == '"') s.pop_back();
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  for (char& c : s)
    if (c == '\\') c = '/';
  return platform == Platform::windows ? fold_case_windows(s) : s;
}

// PATH as a new terminal would have it: from the registry on Windows (machine
// entries first), else from a login shell.
std::optional<std::string> fresh_terminal_path(RemediateContext& ctx) {
  // Entries such as %USERPROFILE%\bin are compared as the folders they name.
  EnvMap fresh = ctx.platform != Platform::windows ? login_shell_env(ctx.env)
                 : ctx.registry                    ? windows_session_env(*ctx.registry, ctx.env)
                                                   : EnvMap();
  auto it = fresh.find("PATH");
  // nullopt means the PATH could not be learned; both planners then take the directory as not
  // present.
  if (it == fresh.end()) return std::nullopt;
  return it->second;
}

// An active (not commented-out) line of the file mentions the directory.
bool file_mentions(const std::string& file, const std::string& dir) {
  auto text = read_user_file(file);
  // A missing or unreadable file counts as not mentioning the directory, so planning goes on to
  // ask the login shell.
  if (!text || !*text) return false;
  std::istringstream lines(**text);
  for (std::string line; std::getline(lines, line);) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.find(dir) != std::string::npos) return true;
  }
  return false;
}

// Shell double quotes still expand "$", "`" and "\"; fish expands "$" and "\".
// Escaping them keeps the directory a plain string.
std::string quote_for_shell(const std::string& dir, bool fish) {
  std::string out;
  for (char c : dir) {
    // For /a$b the output is /a\$b. The backtick is left alone for fish, where a backslash before
    // it inside double quotes would stay in the text.
    if (c == '"' || c == '\\' || c == '$' || (c == '`' && !fish)) out += '\\';
    out += c;
  }
  return out;
}

Result<PlannedRepair> plan_windows(const std::string& dir, RemediateContext& ctx) {
  if (!ctx.registry) return AppError::unsupported("the Windows registry is not available in this build");
  PlannedRepair planned;
  // The stored text is rewritten, so %USERPROFILE%-style entries stay references.
  planned.old_path = ctx.registry->value(RegistryScope::user, "Path");
  // Trailing semicolons are dropped before joining, so "C:\A;" and "C:\B" give "C:\A;C:\B" without
  // an empty entry between them. With no stored Path the directory stands alone.
  std::string current = planned.old_path ? planned.old_path->raw : "";
  while (!current.empty() && current.back() == ';') current.pop_back();
  planned.new_path = current.empty() ? dir : current + ";" + dir;

  PathRepairPlan& plan = planned.plan;
  auto fresh = fresh_terminal_path(ctx);
  plan.already_present = fresh && path_list_contains(ctx.platform, *fresh, dir);
  plan.location = kUserPathLocation;
  // The command holds the complete new Path, so any change to the stored entries after the preview
  // gives a different text and apply_path_repair refuses the plan.
  plan.display_command =
      "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"" + planned.new_path + "\"";
  // The old value is kept in a file that puts it back, should the new one ever need undoing.
  plan.creates_backup = planned.old_path.has_value() && !ctx.backup_dir.empty();
  return planned;
}

Result<PlannedRepair> plan_startup_file(const std::string& dir, RemediateContext& ctx) {
  PlannedRepair planned;
  planned.startup_file = startup_file_for_shell(ctx.platform, ctx.env);
  planned.line = path_line(planned.startup_file, dir);

  PathRepairPlan& plan = planned.plan;
  // The file is searched first, which spares starting a login shell when the line is already
  // there.
  if (file_mentions(planned.startup_file, dir)) {
    plan.already_present = true;
  } else {
    auto fresh = fresh_terminal_path(ctx);
    plan.already_present = fresh && path_list_contains(ctx.platform, *fresh, dir);
  }
  plan.location = home_display(planned.startup_file, ctx.env.home);
  plan.display_command = append_command(planned.line, plan.location);
  std::error_code ec;
  // The error code overload keeps a failed check from throwing; it then counts as no file to back
  // up.
  plan.creates_backup = fs::is_regular_file(path_from_utf8(planned.startup_file), ec);
  return planned;
}

// Shared by preview and apply, so both derive the line, the new Path and the displayed command in
// the same way from the same checks.
Result<PlannedRepair> plan_repair(const std::string& given, RemediateContext& ctx) {
  QV_TRY(dir, validate_dir(given, ctx));
  QV_TRY(planned, ctx.platform == Platform::windows ? plan_windows(*dir, ctx) : plan_startup_file(*dir, ctx));
  planned->plan.dir = *dir;
  planned->plan.platform = std::string(platform_name(ctx.platform));
  return planned;
}

Result<std::optional<std::string>> append_line(const PlannedRepair& planned) {
  return append_lines_after_backup(planned.startup_file, {planned.line});
}

}  // namespace

bool is_absolute_path(Platform platform, const std::string& path) {
  if (platform != Platform::windows) return !path.empty() && path[0] == '/';
  // A drive path (C:\ or C:/) or a network share (\\server\share).
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The separator after the colon is required: "C:\bin" passes, while "C:bin" is relative to the
  // drive's current folder and fails.
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\';
}

bool has_control_character(const std::string& text) {
  // unsigned char matters: with a signed char, the bytes of non-ASCII UTF-8 text would be negative
  // and count as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string single_quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string append_command(const std::string& line, const std::string& file) {
  // zsh's and dash's echo turn backslash sequences into other characters; printf "%s" never does.
  const std::string print = line.find('\\') == std::string::npos ? "echo " : "printf '%s\\n' ";
  // Single quotes keep $PATH in the line unexpanded, so it is resolved when the start-up file runs
  // and not when the command is pasted.
  return print + single_quoted(line) + " >> " + shell_argument(file);
}

std::string shell_argument(const std::string& text) {
  // "~/" stays outside the quotes so that the shell still expands it.
  if (text.rfind("~/", 0) == 0) return "~/" + shell_argument(text.substr(2));
  bool plain = !text.empty();
  for (char c : text)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._/-+,:@%").find(c) != std::string_view::npos);
  return plain ? text : single_quoted(text);
}

std::string startup_file_for_shell(Platform platform, const Env& env) {
  std::string shell = path_file_name(trim(env.get_or_empty("SHELL")));
  std::string rel = ".profile";
  if (shell.empty() || shell == "zsh") rel = ".zshrc";
  else if (shell == "bash") rel = platform == Platform::macos ? ".bash_profile" : ".bashrc";
  else if (shell == "fish") rel = ".config/fish/config.fish";
  std::string home = env.home;
  // An empty home would leave a relative path here; plan_repair has already refused that case
  // through validate_dir.
  if (!home.empty() && home.back() != '/') home += '/';
  return home + rel;
}

// The syntax follows the file's ending and not the shell, so the line suits the file that
// startup_file_for_shell picked.
std::string path_line(const std::string& startup_file, const std::string& dir) {
  const bool fish = startup_file.size() >= 5 && startup_file.compare(startup_file.size() - 5, 5, ".fish") == 0;
  std::string quoted = "\"" + quote_for_shell(dir, fish) + "\"";
  if (fish) return "fish_add_path " + quoted + "  " + kMarker;
  // The closing quote is cut off so that :$PATH can join the same quoted string: "/opt/bin"
  // becomes "/opt/bin:$PATH". $PATH is added after the escaping because it has to expand.
  return "export PATH=" + quoted.substr(0, quoted.size() - 1) + ":$PATH\"  " + kMarker;
}

// Compares whole entries after normalising both sides: "/usr/bin:/opt/bin/" contains "/opt/bin",
// but "/opt/bin2" does not count as "/opt/bin". Empty entries are passed over.
bool path_list_contains(Platform platform, const std::string& path_value, const std::string& dir) {
  const char separator = platform == Platform::windows ? ';' : ':';
  const std::string wanted = normalise_entry(platform, dir);
  std::istringstream parts(path_value);
  for (std::string entry; std::getline(parts, entry, separator);) {
    std::string normal = normalise_entry(platform, entry);
    if (!normal.empty() && normal == wanted) return true;
  }
  return false;
}

void broadcast_settings_change(RegistryEditor& registry) {
  // By now the registry has been changed, so a failed broadcast is logged and does not turn the
  // repair into an error.
  if (Status sent = registry.broadcast_environment_change(); !sent)
    log::get("remediate")->warn("WM_SETTINGCHANGE broadcast failed: {}", redact(sent.error().message()));
}

Result<PathRepairPlan> plan_path_repair(const std::string& dir, RemediateContext& ctx) {
  QV_TRY(planned, plan_repair(dir, ctx));
  return planned->plan;
}

// Only dir and display_command are used from the received plan; the rest is worked out afresh, and
// what gets written comes from the fresh plan.
Result<PathRepairResult> apply_path_repair(const PathRepairPlan& received, RemediateContext& ctx) {
  QV_TRY(planned, plan_repair(received.dir, ctx));
  const PathRepairPlan& plan = planned->plan;
  // A different shell, home or stored Path since the preview shows up as a different command, and
  // nothing is written then.
  if (plan.display_command != received.display_command)
    return AppError::invalid_input("PATH repair plan does not match the current machine state");
  if (plan.already_present) return PathRepairResult{false, plan.location, std::nullopt};

  auto logger = log::get("remediate");
  if (ctx.platform == Platform::windows) {
    std::optional<std::string> backup;
    // creates_backup is true only when old_path is set, which makes the dereference below valid. A
    // failed backup returns before the Path is written.
    if (plan.creates_backup) {
      QV_TRY(saved, backup_registry_value(ctx.backup_dir, "HKCU-Environment-Path", "HKEY_CURRENT_USER\\Environment",
                                          *planned->old_path, std::chrono::system_clock::now()));
      backup = *saved;
    }
    // ctx.registry is not null here, since plan_windows fails without one. The value is set as
    // expandable so that %USERPROFILE%-style entries kept in the text still resolve.
    if (Status set = ctx.registry->set_user_expand_value("Path", planned->new_path); !set) return set.error();
    broadcast_settings_change(*ctx.registry);
    logger->info("PATH repair: appended {} to {}", redact(plan.dir), plan.location);
    return PathRepairResult{true, plan.location, backup};
  }

  QV_TRY(backup, append_line(*planned));
  logger->info("PATH repair: appended {} to {}", redact(plan.dir), planned->startup_file);
  return PathRepairResult{true, plan.location, *backup};
}

json to_json(const PathRepairPlan& plan) {
  json out;
  out["dir"] = plan.dir;
  out["platform"] = plan.platform;
  out["location"] = plan.location;
  out["displayCommand"] = plan.display_command;
  out["alreadyPresent"] = plan.already_present;
  out["createsBackup"] = plan.creates_backup;
  return out;
}

json to_json(const PathRepairResult& result) {
  json out;
  out["changed"] = result.changed;
  out["location"] = result.location;
  out["backupPath"] = result.backup_path ? json(*result.backup_path) : json(nullptr);
  return out;
}

// The boolean fields are required here but carry no weight later, as apply_path_repair computes
// its own.
Result<PathRepairPlan> path_repair_plan_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    PathRepairPlan plan;
    plan.dir = jr::req_str(o, "", "dir");
    plan.platform = jr::req_str(o, "", "platform");
    plan.location = jr::req_str(o, "", "location");
    plan.display_command = jr::req_str(o, "", "displayCommand");
    plan.already_present = jr::req_bool(o, "", "alreadyPresent");
    plan.creates_backup = jr::req_bool(o, "", "createsBackup");
    return plan;
  });
}

}  // namespace qv
