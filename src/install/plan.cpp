// Building install plans: the npm, Homebrew and guidance plans, the installer
// commands for downloaded files, and the display form of a command line.
#include <array>
#include <filesystem>

#include "core/enum_names.hpp"
#include "core/logging.hpp"
#include "core/file_io.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"
#include "install/install.hpp"
#include "core/uuid.hpp"
#include "platform/session.hpp"

namespace qv::install {

namespace fs = std::filesystem;

namespace {

// The id (JSON, arguments) and the title (log lines) of each target.
struct TargetNames {
  InstallTarget value;
  std::string_view id;
  std::string_view title;
};
// Rows stand in enum order because target_id and target_title use the enum's value as an index; a
// row out of place would give one target another's id.
constexpr TargetNames kTargets[] = {
    {InstallTarget::node, "node", "Node"},
    {InstallTarget::codex, "codex", "Codex"},
    {InstallTarget::claude_code, "claude-code", "ClaudeCode"},
    {InstallTarget::cc_switch, "cc-switch", "CcSwitch"},
    {InstallTarget::codex_app, "codex-app", "CodexApp"},
};
// Checks the order and that the rows end with codex_app. An enumerator added after it needs a row
// of its own and this bound moved to it, since the lookups below do not check their index.
static_assert(in_enum_order(kTargets) && std::size(kTargets) == size_t(InstallTarget::codex_app) + 1);

// Unicode White_Space, as UTF-8 code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes each UTF-8 sequence by hand and tests its code point: the bytes E3 80 80 give 0x3 << 12
// = 0x3000, which counts as white space. Where utf8_sequence_length reports 0, a single byte is
// skipped, so the loop still advances on malformed text.
bool has_white_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    char32_t c = n == 1 ? byte(0)
                 : n == 2 ? ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)
                 : n == 3 ? ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)
                          : ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                (byte(3) & 0x3F);
    if (is_white_space(c)) return true;
    i += n;
  }
  return false;
}

// Blank text counts as absent, which lets node_download_url fall through from a blank page setting
// to the mirror's URL.
std::optional<std::string> trimmed_or_none(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  return t;
}


// Sets no program: build_plan takes an empty program to mean that there is nothing to run, and
// then writes no command line.
InstallPlan guidance_plan(InstallTarget target, std::string code, std::optional<std::string> url) {
  InstallPlan plan;
  plan.target = target;
  plan.explanation_code = std::move(code);
  plan.download_url = std::move(url);
  return plan;
}

// For the osascript line: single-quoted for the shell, then escaped for AppleScript's string.
std::string applescript_shell_quoted(const std::string& path) {
  // A quote cannot stand inside a single-quoted shell word, so it closes the word, adds an escaped
  // quote and opens the word again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += "'";
  // This pass has to come second, because AppleScript removes its escapes before the shell sees
  // the text. The backslash from the first pass is doubled here: 'it'\''s' becomes 'it'\\''s'.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// PowerShell single-quoted literal; it also ends a literal at the typographic quotes.
std::string powershell_quoted(const std::string& path) {
  // The typographic quotes take three bytes each in UTF-8, so the loop compares whole sequences
  // and advances by the length of the one that matched.
  static constexpr std::array<std::string_view, 5> kQuotes{"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  for (size_t i = 0; i < path.size();) {
    bool matched = false;
    for (auto q : kQuotes) {
      if (path.compare(i, q.size(), q) == 0) {
        // A doubled quote stands for one quote inside the literal: o'x becomes 'o''x'.
        out.append(q).append(q);
        i += q.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += path[i++];
  }
  return out + "'";
}

// The image path arrives as $1 instead of being pasted into the text, so it needs no quoting of
// its own. Under "set -e" a failed mount or copy ends the script before "echo done".
std::string dmg_script() {
  static constexpr std::array<std::string_view, 9> kStatements{
      "set -e",
      "MNT=$(mktemp -d /tmp/quillmarsh-dmg.XXXXXX)",
      "hdiutil attach -nobrowse -readonly -mountpoint \"$MNT\" \"$1\" >/dev/null",
      "APP=$(find \"$MNT\" -maxdepth 1 -name '*.app' | head -n 1)",
      "if [ -z \"$APP\" ]; then hdiutil detach \"$MNT\" >/dev/null; echo 'no .app in image' >&2; exit 2; fi",
      "echo \"Installing $(basename \"$APP\") into /Applications\"",
      "ditto \"$APP\" \"/Applications/$(basename \"$APP\")\"",
      "hdiutil detach \"$MNT\" >/dev/null",
      "echo done",
  };
  std::string script;
  for (auto s : kStatements) {
    if (!script.empty()) script += "; ";
    script += s;
  }
  return script;
}

// Lower-cased and without the dot, so that "Node.PKG" matches the "pkg" that installer_plan
// compares with.
std::string extension_of(const std::string& path) {
  std::string ext = path_extension(path);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ascii_lower(ext);
}

}  // namespace

std::string_view target_id(InstallTarget t) { return kTargets[static_cast<size_t>(t)].id; }
std::string_view target_title(InstallTarget t) { return kTargets[static_cast<size_t>(t)].title; }

// The match is exact, letter case included; an unknown id gives nothing instead of a default
// target.
std::optional<InstallTarget> parse_target(std::string_view id) {
  for (const auto& target : kTargets)
    if (target.id == id) return target.value;
  return std::nullopt;
}

std::string_view platform_title(Platform p) {
  switch (p) {
    case Platform::windows: return "Windows";
    case Platform::macos: return "Macos";
    case Platform::linux: return "Linux";
    default: return "Unknown";
  }
}

std::optional<std::string> node_download_url(const MirrorEntry& mirror) {
  if (auto page = trimmed_or_none(mirror.download_page)) return page;
  return trimmed_or_none(mirror.url);
}

// Quotes a word only where a reader could mistake its limits: an empty word shows as "", and one
// with white space or a double quote is wrapped. The result is for display; the plan keeps program
// and args as separate values.
std::string display_word(std::string_view word) {
  if (word.empty()) return "\"\"";
  if (!has_white_space(word) && word.find('"') == std::string_view::npos) return std::string(word);
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string display_command(const std::string& program, const std::vector<std::string>& args) {
  std::string out = display_word(program);
  for (const auto& a : args) out += " " + display_word(a);
  return out;
}

// Splits at both kinds of slash on every platform and drops only what follows the last dot:
// "C:\nodejs\npm.CMD" gives "npm".
std::string program_base_name(std::string_view program) {
  std::string p = trim(program);
  size_t slash = p.find_last_of("/\\");
  std::string base = ascii_lower(slash == std::string::npos ? p : p.substr(slash + 1));
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  return base;
}

// 3010 passes only for the msiexec plan of installer_plan, which runs with /norestart; from any
// other plan the same code is a failure.
bool exit_means_success(int32_t exit_code, const std::string& explanation_code) {
  return exit_code == 0 || (exit_code == 3010 && explanation_code == "node.msi");
}

// Decides from the collected facts and the configuration alone and probes nothing itself;
// plan_install does the probing beforehand.
Result<InstallPlan> build_plan(InstallTarget target, const PlanFacts& facts, const AppConfig& config) {
  InstallPlan plan;
  switch (target) {
    case InstallTarget::codex:
    case InstallTarget::claude_code: {
      const ToolSpec* tool = config.tool(target_id(target));
      if (!tool) return AppError::config("tool " + std::string(target_title(target)) + " is not configured");
      plan.target = target;
      plan.program = facts.npm_program;
      plan.args = {"install", "-g", tool->npm_package, "--registry", facts.registry.url};
      plan.registry = facts.registry;
      // npm's global install writes below its prefix, so the result of the write probe decides
      // whether elevation is needed.
      plan.requires_admin = !facts.prefix_writable;
      plan.explanation_code = "npm_global";
      break;
    }
    case InstallTarget::node:
      if ((facts.platform == Platform::macos || facts.platform == Platform::linux) && facts.brew_path) {
        // Starts from a guidance plan so that the download address stays in the plan next to the
        // brew command.
        plan = guidance_plan(target, "node.homebrew", node_download_url(facts.node_mirror));
        plan.program = *facts.brew_path;
        plan.args = {"install", "node"};
      } else {
        plan = guidance_plan(target, "node.download_page", node_download_url(facts.node_mirror));
      }
      break;
    case InstallTarget::cc_switch:
      plan = guidance_plan(target, "cc_switch.download", std::nullopt);
      break;
    case InstallTarget::codex_app:
      plan = guidance_plan(target, "codex_app.download", trimmed_or_none(config.codex_app.download_page));
      break;
  }
  if (!plan.program.empty()) plan.display_command = display_command(plan.program, plan.args);
  return plan;
}

// Target, extension and platform must all fit one branch. A .pkg for Node on Windows, for example,
// ends in the unsupported error, not in a command that cannot work.
Result<InstallPlan> installer_plan(InstallTarget target, const std::string& resolved_path, Platform platform) {
  const std::string ext = extension_of(resolved_path);
  InstallPlan plan;
  plan.target = target;
  plan.installer_path = resolved_path;
  if (target == InstallTarget::node && ext == "pkg" && platform == Platform::macos) {
    plan.program = "osascript";
    // The path sits in a shell command that itself sits in an AppleScript string, hence the
    // two-layer quoting.
    plan.args = {"-e", "do shell script \"/usr/sbin/installer -pkg " + applescript_shell_quoted(resolved_path) +
                           " -target /\" with administrator privileges"};
    plan.explanation_code = "node.pkg";
    plan.requires_admin = true;
  } else if (target == InstallTarget::codex_app && ext == "dmg" && platform == Platform::macos) {
    plan.program = "/bin/sh";
    // With "sh -c", the first argument after the script becomes $0 and the next one $1. The extra
    // "sh" fills $0; without it the path would not be the $1 that the script reads.
    plan.args = {"-c", dmg_script(), "sh", resolved_path};
    plan.explanation_code = "codex_app.dmg";
  } else if (target == InstallTarget::node && ext == "msi" && platform == Platform::windows) {
    plan.program = "msiexec";
    plan.args = {"/i", resolved_path, "/passive", "/norestart"};
    plan.explanation_code = "node.msi";
    plan.requires_admin = true;
  } else if (target == InstallTarget::codex_app && ext == "msix" && platform == Platform::windows) {
    plan.program = "powershell.exe";
    // The path is part of PowerShell source text here, so it must be quoted as a literal; msiexec
    // above receives it as an argument of its own.
    plan.args = {"-NoProfile", "-NonInteractive", "-Command",
                 "Add-AppxPackage -Path " + powershell_quoted(resolved_path)};
    plan.explanation_code = "codex_app.msix";
  } else {
    return AppError::unsupported("no installer command for " + std::string(target_title(target)) + " / " +
                                 std::string(platform_title(platform)) + " / ." + ext);
  }
  plan.display_command = display_command(plan.program, plan.args);
  return plan;
}

std::vector<std::string> npm_extra_dirs(Platform platform, const Env& env) {
  switch (platform) {
    case Platform::macos:
    case Platform::linux:
      return {"/opt/homebrew/bin", "/usr/local/bin"};
    case Platform::windows: {
      // Unset variables add no folder. Several variables can name the same folder, and such
      // repeats stay in the list.
      std::vector<std::string> dirs;
      if (auto local = env.get("LOCALAPPDATA")) dirs.push_back(*local + "\\Programs\\nodejs");
      for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
        if (auto dir = env.get(name)) dirs.push_back(*dir + "\\nodejs");
      return dirs;
    }
    default:
      return {};
  }
}

// Tests the deepest existing folder among lib/node_modules, lib and the prefix, since that is
// where an install would first have to write. If only /usr/local/lib exists under /usr/local, that
// folder is probed and returned as the tested one.
PrefixWritability test_prefix_writable(const std::string& prefix) {
  const fs::path base = path_from_utf8(prefix);
  std::string dir;
  for (const fs::path& candidate : {base / "lib" / "node_modules", base / "lib", base})
    if (is_directory(path_to_utf8(candidate))) {
      dir = path_to_utf8(candidate);
      break;
    }
  if (dir.empty()) {
    // With no prefix folder yet, climbs to the nearest existing ancestor, where the missing
    // folders would have to be created. The comparison with parent_path stops the climb at the
    // root, which is its own parent.
    fs::path up = base;
    while (up.has_parent_path() && up.parent_path() != up && !is_directory(path_to_utf8(up))) up = up.parent_path();
    dir = path_to_utf8(up);
  }
  // Creating a real file also catches read-only mounts and access lists that permission bits don't
  // show. The random name keeps clear of existing files and of probes running in parallel; any
  // failure to create counts as not writable.
  const std::string probe = path_join(dir, ".quillmarsh-onboarding-" + random_uuid() + ".tmp");
  File file = File::create_new(probe, 0600);
  if (!file) return {false, dir};
  // Closed before removal, because Windows can refuse to delete a file that is still open.
  file.close();
  remove_file_quietly(probe);
  return {true, dir};
}

bool npm_prefix_writable(InstallMachine& machine) {
  auto logger = log::get("install");
  auto prefix = machine.npm_prefix();
  if (!prefix) {
    logger->info("npm prefix unknown; assuming writable");
    // An unknown prefix therefore leads to a plan without elevation.
    return true;
  }
  auto result = test_prefix_writable(*prefix);
  logger->info("npm prefix {} ({}): {}", *prefix, result.tested, result.writable ? "writable" : "read-only");
  return result.writable;
}

// Gathers the facts from the machine, then leaves the decision to build_plan. Homebrew is looked
// up only on macOS and Linux, whereas the npm prefix is probed for every target, so even planning
// Node can create and remove the probe file.
Result<InstallPlan> plan_install(InstallTarget target, const std::optional<std::string>& exclude_registry,
                                 InstallMachine& machine, const AppConfig& config) {
  PlanFacts facts;
  facts.platform = machine.platform();
  std::tie(facts.registry, facts.node_mirror) = machine.choose_mirrors(exclude_registry);
  if (facts.platform == Platform::macos || facts.platform == Platform::linux) facts.brew_path = machine.find_brew();
  if (auto npm = machine.find_npm()) facts.npm_program = *npm;
  facts.prefix_writable = npm_prefix_writable(machine);
  return build_plan(target, facts, config);
}

}  // namespace qv::install
