// Where the inspected environment variables are set, and which ones conflict.
#include <algorithm>
#include <sstream>

#include "checks/checks.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

namespace qv {

namespace {


// ASCII ranges are spelled out so that the answer does not depend on the locale, and a char with a
// negative value simply matches none of them.
bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// NAME of a NAME=value word, when the word has that form.
std::optional<std::string> assigned_name(const std::string& word) {
  size_t eq = word.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string name = word.substr(0, eq);
  if (!is_env_var_name(name)) return std::nullopt;
  return name;
}

// Names assigned by PowerShell forms anywhere in the (lower-cased) line.
void powershell_names(const std::string& lower, std::vector<std::string>& out) {
  for (size_t at = lower.find("$env:"); at != std::string::npos; at = lower.find("$env:", at + 1)) {
    // The 5 is the length of "$env:". In "$env:openai_api_key = 1" the name runs from 5 to 19, and
    // the blank after it is stepped over to find the "=" at 20.
    size_t i = at + 5, start = i;
    while (i < lower.size() && name_char(lower[i])) ++i;
    if (i == start || !name_start(lower[start])) continue;
    size_t j = i;
    while (j < lower.size() && lower[j] == ' ') ++j;
    // A plain read has no "=" after the name, and "==" is a comparison, so neither counts as an
    // assignment.
    if (j < lower.size() && lower[j] == '=' && (j + 1 >= lower.size() || lower[j + 1] != '='))
      out.push_back(lower.substr(start, i - start));
  }
  const std::string call = "setenvironmentvariable(";
  for (size_t at = lower.find(call); at != std::string::npos; at = lower.find(call, at + 1)) {
    size_t i = at + call.size();
    while (i < lower.size() && lower[i] == ' ') ++i;
    // A first argument that is not a quoted literal, such as a variable, has a name that cannot be
    // known from the text, so the call is passed over.
    if (i >= lower.size() || (lower[i] != '"' && lower[i] != '\'')) continue;
    char quote = lower[i++];
    size_t end = lower.find(quote, i);
    if (end == std::string::npos) continue;
    std::string name = lower.substr(i, end - i);
    if (is_env_var_name(name)) out.push_back(name);
  }
}

struct AssignedNames {
  std::vector<std::string> shell;       // case matters
  std::vector<std::string> powershell;  // lower-cased; PowerShell ignores case
};

// Every name a line assigns.
AssignedNames assigned_names(const std::string& trimmed) {
  AssignedNames out;
  std::vector<std::string>& names = out.shell;
  auto words = words_of(trimmed);
  if (words.empty()) return out;
  if (words[0] == "setenv") {
    if (words.size() > 1 && is_env_var_name(words[1])) names.push_back(words[1]);
  } else if (words[0] == "set") {
    // The fish form: "set -gx NAME value" counts because its option contains an x for export,
    // while "set -g NAME value" stays inside the shell and does not.
    if (words.size() > 2 && words[1].size() > 1 && words[1][0] == '-' && words[1].find('x') != std::string::npos &&
        is_env_var_name(words[2]))
      names.push_back(words[2]);
  } else if (words[0] == "export") {
    // One export can assign several names: "export A=1 B=2" gives both A and B, and "export A"
    // gives none because it has no "=".
    for (size_t i = 1; i < words.size(); ++i)
      if (auto n = assigned_name(words[i])) names.push_back(*n);
  } else {
    for (const auto& w : words)
      if (auto n = assigned_name(w)) {
        names.push_back(*n);
        // Only the first assignment of a plain line is taken: in "A=1 tool B=2" the B=2 is an
        // argument of the command.
        break;
      }
  }
  powershell_names(ascii_lower(trimmed), out.powershell);
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Keeps the first three and last four characters, so "abcdefghijkl" becomes "abc****ijkl". The
// four stars are a fixed number and do not tell the length; a value of up to eight characters is
// shown as stars only, one for each character.
std::string mask_value(std::string_view text) {
  // A value pasted with a no-break space around it must not show more of itself.
  std::string t(trim_unicode_whitespace(text));
  // Work in characters, not bytes, so a multi-byte character is never split.
  std::vector<std::string> chars;
  for (size_t i = 0; i < t.size();) {
    size_t n = utf8_sequence_length(t, i);
    // A byte that starts no valid sequence counts as one character; with a length of 0 the loop
    // would never move on.
    if (n == 0) n = 1;
    chars.push_back(t.substr(i, n));
    i += n;
  }
  size_t n = chars.size();
  if (n == 0) return "";
  if (n <= 8) return std::string(n, '*');
  return chars[0] + chars[1] + chars[2] + "****" + chars[n - 4] + chars[n - 3] + chars[n - 2] + chars[n - 1];
}

std::vector<std::string> startup_files(Platform platform, const std::string& home) {
  // Without a home folder nothing is listed, not even the system files under /etc.
  if (home.empty()) return {};
  std::vector<std::string> files;
  if (platform == Platform::windows) {
    // PowerShell profiles, current and Windows PowerShell.
    for (const char* rel : {"Documents\\PowerShell\\Microsoft.PowerShell_profile.ps1",
                            "Documents\\PowerShell\\profile.ps1",
                            "Documents\\WindowsPowerShell\\Microsoft.PowerShell_profile.ps1",
                            "Documents\\WindowsPowerShell\\profile.ps1"})
      files.push_back(home + "\\" + rel);
    return files;
  }
  for (const char* rel : {".zshenv", ".zprofile", ".zshrc", ".zlogin", ".bash_profile", ".bash_login", ".bashrc",
                          ".profile", ".config/fish/config.fish"})
    files.push_back(home + "/" + rel);
  for (const char* sys : {"/etc/zshenv", "/etc/zprofile", "/etc/zshrc", "/etc/profile", "/etc/paths"})
    files.push_back(sys);
  return files;
}

std::vector<StartupAssignment> scan_startup_text(const std::string& text, const std::vector<std::string>& names) {
  std::vector<StartupAssignment> found;
  std::istringstream in(text);
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines and comments are skipped, so the number matches what an editor
    // shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto assigned = assigned_names(t);
    // Each wanted name gives at most one entry per line, however often the line assigns it, and a
    // line that assigns two wanted names gives two entries. Shell names must match exactly:
    // "export openai_api_key=1" is no hit for OPENAI_API_KEY, but "$Env:OpenAI_Api_Key = 1" is.
    for (const auto& wanted : names) {
      bool hit = false;
      for (const auto& n : assigned.shell) hit = hit || n == wanted;
      for (const auto& n : assigned.powershell) hit = hit || n == ascii_lower(wanted);
      if (hit) found.push_back({wanted, number, line});
    }
  }
  return found;
}

std::vector<StartupAssignment> scan_startup_file(const std::string& path, const std::vector<std::string>& names) {
  auto text = read_text_file(path);
  // Most of the listed files do not exist on a given machine, so one that cannot be read simply
  // has no assignments.
  if (!text) return {};
  return scan_startup_text(*text, names);
}

bool is_conflicting_name(std::string_view name) {
  std::string u = upper(trim(name));
  for (const char* suffix : {"_API_KEY", "_BASE_URL", "_AUTH_TOKEN", "_API_BASE"}) {
    std::string_view s(suffix);
    // The size test keeps the subtraction from wrapping round on short names. Only the end counts:
    // "openai_api_key" matches, "OPENAI_API_KEY_OLD" does not.
    if (u.size() >= s.size() && u.compare(u.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

// Reads the startup files once, then collects for each configured name every place that sets it. A
// finding is returned for each name, set or not; only names that are set and have a conflicting
// ending turn the result into a warning. Values leave this function only in masked form.
CheckOutcome check_env_vars(CheckContext& ctx) {
  const auto& names = ctx.config.env_vars_to_inspect;
  struct FileHits {
    std::string display;
    std::vector<StartupAssignment> hits;
  };
  std::vector<FileHits> files;
  for (const auto& path : startup_files(ctx.platform, ctx.env.home))
    files.push_back({home_display(path, ctx.env.home), scan_startup_file(path, names)});

  std::vector<EnvVarFinding> findings;
  std::vector<std::string> conflicting;
  // Of the conflicting names, those set somewhere the clean-up can reach, and those this program
  // only inherited: nothing here can remove the latter, so the clean-up is not offered for them.
  std::vector<std::string> removable;
  std::vector<std::string> process_only;
  for (const auto& name : names) {
    EnvVarFinding f;
    f.name = name;
    std::optional<std::string> value;
    // Adds a source for each place that has the name, but keeps only the first value. The order of
    // the calls below is therefore the order of precedence: this process, the user's registry, the
    // machine's registry, launchctl.
    auto take = [&](std::optional<std::string> candidate, const char* kind, const std::string& location) {
      if (!candidate) return;
      f.sources.push_back({kind, location});
      if (!value) value = std::move(candidate);
    };
    if (auto own = ctx.env.get(name)) {
      f.present_in_session = true;
      take(own, "process", "process");
    }
    if (ctx.platform == Platform::windows && ctx.registry) {
      take(ctx.registry->user_value(name), "user_registry", "HKCU\\Environment");
      take(ctx.registry->machine_value(name), "machine_registry",
           "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
    }
    if (ctx.platform == Platform::macos && ctx.launchd) take(ctx.launchd->getenv(name), "launchctl", "launchctl");
    // A startup file adds a source but no value, because its text is not evaluated; a name set
    // only there is reported without a masked value.
    for (const auto& file : files)
      for (const auto& hit : file.hits)
        if (hit.name == name) f.sources.push_back({"shell_rc", file.display + ":" + std::to_string(hit.line_number)});
    if (value) f.value_masked = mask_value(*value);
    if ((f.present_in_session || !f.sources.empty()) && is_conflicting_name(name)) {
      conflicting.push_back(name);
      // One source besides the process itself is enough: a name found in the process and in .zshrc
      // is removable, one found only in the process is not.
      bool reachable = std::any_of(f.sources.begin(), f.sources.end(),
                                   [](const EnvVarSource& source) { return source.kind != "process"; });
      (reachable ? removable : process_only).push_back(name);
    }
    findings.push_back(std::move(f));
  }

  if (conflicting.empty()) return {new_result(CheckStatus::pass, "env_vars.clean"), {}, findings};
  CheckResult r = new_result(CheckStatus::warn, "env_vars.conflicts");
  auto join = [](const std::vector<std::string>& list) {
    std::string joined;
    for (size_t i = 0; i < list.size(); ++i) joined += (i ? ", " : "") + list[i];
    return joined;
  };
  r.params["names"] = join(conflicting);
  std::string instructions = ctx.platform == Platform::windows ? "checks:env_vars.instructions.windows"
                             : ctx.platform == Platform::linux ? "checks:env_vars.instructions.linux"
                                                               : "checks:env_vars.instructions.macos";
  if (!removable.empty()) r.fixes.push_back(fix::CleanEnvVars{removable});
  r.fixes.push_back(fix::Instructions{instructions, r.params});
  r.fixes.push_back(fix::Rerun{});
  // "names" lists all conflicts, and this second list tells which of them are set only in the
  // running process.
  if (!process_only.empty()) r.params["processOnly"] = join(process_only);
  return {r, {}, findings};
}

}  // namespace qv
