#include "process/windows_rules.hpp"

#include <algorithm>

#include "core/env.hpp"
#include "core/redact.hpp"

namespace qv::windows_rules {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
  return out;
}

// Variable names are compared as Windows compares them for the names people
// use (ASCII letters without case); other letters must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

bool ends_with_no_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && same_name(text.substr(text.size() - suffix.size()), suffix);
}

// Characters cmd.exe acts on even inside double quotes, or that end the
// command: `%` (variables), `!` (variables when a script turns on delayed
// expansion), `"` (ends the quoting, so whatever follows is read as syntax),
// `^` (doubled again by every CALL, quoted or not), and line breaks and other
// control characters. No quoting makes them plain text, so they are refused.
bool cmd_cannot_quote(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return c == '%' || c == '!' || c == '"' || c == '^' || (u < 0x20 && c != '\t') || u == 0x7f;
}

// Characters cmd.exe leaves alone outside quotes; anything else (spaces, & | < > ( ) , ; =,
// letters beyond ASCII) makes the argument quoted.
bool cmd_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("#$*+-./:?@\\_").find(c) != std::string_view::npos;
}

std::string describe(char c) {
  if (c == '\n') return "a line break";
  if (c == '\r') return "a carriage return";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character";
  return std::string("`") + c + "`";
}

}  // namespace

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  // Backslashes are literal except in front of a quote, where each pair reads
  // as one backslash and an odd one makes the quote literal.
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // the closing quote must stay a quote
  out += '"';
  return out;
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
  // The program's own name is read up to the next quote, without escapes.
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& arg : args) {
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

bool is_batch_file(std::string_view path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  return ends_with_no_case(path, ".cmd") || ends_with_no_case(path, ".bat");
}

// A batch file's arguments are read twice: by cmd.exe, which runs the line,
// and then by whatever program the script hands `%*` to (npm's shims hand it
// to node.exe), which splits it by the C runtime's rules. So an argument is
// quoted whenever it holds anything but plain characters, which makes cmd.exe
// read & | < > ( ) and spaces as text, and the few characters that quoting
// cannot protect from cmd.exe are refused rather than escaped: the known
// escapes for `%` and `"` depend on how the script and the program behind it
// read their lines, and package names, versions, URLs and paths need none of
// them.
Result<std::string> batch_command_line(std::string_view cmd_exe, std::string_view script,
                                       const std::vector<std::string>& args) {
  for (char c : script)
    if (cmd_cannot_quote(c))
      return AppError::invalid_input("cannot run the batch file " + redact(std::string(script)) +
                                     ": its path contains " + describe(c));
  // /d: no AutoRun commands from the registry; /v:off: `!` is plain text;
  // /s: the outer quotes around everything after /c are removed and the rest
  // is run as it is.
  std::string line = "\"" + std::string(cmd_exe) + "\" /d /v:off /s /c \"\"" + std::string(script) + "\"";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    for (char c : arg)
      if (cmd_cannot_quote(c))
        return AppError::invalid_input("cannot pass argument " + std::to_string(i + 1) + " to the batch file " +
                                       redact(std::string(script)) + ": it contains " + describe(c));
    // A trailing backslash is quoted too: a script that writes "%~1" would
    // otherwise hand the next program a backslash before a quote.
    bool quote = arg.empty() || arg.back() == '\\' || !std::all_of(arg.begin(), arg.end(), cmd_plain);
    line += ' ';
    if (!quote) {
      line += arg;
      continue;
    }
    size_t trailing = arg.size() - std::min(arg.size(), arg.find_last_not_of('\\') + 1);
    line += '"';
    line += arg;
    line.append(trailing, '\\');
    line += '"';
  }
  line += '"';
  return line;
}

bool is_path(std::string_view program) {
  return program.find_first_of("\\/") != std::string_view::npos || (program.size() >= 2 && program[1] == ':');
}

std::vector<std::string> program_candidates(std::string_view name, std::string_view path_var,
                                            const std::optional<std::string>& pathext) {
  std::vector<std::string> extensions;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    extensions.emplace_back();
  } else {
    std::string_view list = pathext ? std::string_view(*pathext) : std::string_view();
    for (size_t start = 0; start <= list.size();) {
      size_t end = std::min(list.find(';', start), list.size());
      std::string ext(list.substr(start, end - start));
      // Files are named in lower case by convention, PATHEXT lists upper case;
      // the file system does not mind, the path shown to the user looks right.
      std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
      if (!ext.empty()) extensions.push_back(std::move(ext));
      start = end + 1;
    }
    if (extensions.empty()) extensions = {".com", ".exe", ".bat", ".cmd"};
  }

  // Folders are separated by ";" outside double quotes; the quotes (needed
  // around a folder that holds a ";") are not part of the name.
  std::vector<std::string> folders(1);
  bool quoted = false;
  for (char c : path_var) {
    if (c == '"') quoted = !quoted;
    else if (c == ';' && !quoted) folders.emplace_back();
    else folders.back() += c;
  }
  std::vector<std::string> candidates;
  for (auto& dir : folders) {
    if (dir.empty()) continue;  // unlike POSIX, an empty entry is not the current folder
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    dir += name;
    for (const auto& ext : extensions) candidates.push_back(dir + ext);
  }
  return candidates;
}

EnvList child_environment(const EnvVars* base,
                          const EnvVars& overrides) {
  // A block holds NAME=VALUE entries ended by NULs; Windows' hidden per-drive
  // entries ("=C:") are the only names that may start with "=".
  auto writable = [](const std::string& name, const std::string& value) {
    return !name.empty() && name.find('=', 1) == std::string::npos && name.find('\0') == std::string::npos &&
           value.find('\0') == std::string::npos;
  };
  EnvList vars;
  auto find = [&](const std::string& name) {
    return std::find_if(vars.begin(), vars.end(), [&](const auto& entry) { return same_name(entry.first, name); });
  };
  if (base)
    for (const auto& [name, value] : *base)
      if (writable(name, value) && find(name) == vars.end()) vars.emplace_back(name, value);
  for (const auto& [name, value] : overrides) {
    if (!writable(name, value)) continue;
    if (auto it = find(name); it != vars.end()) vars.erase(it);
    vars.emplace_back(name, value);
  }
  // Windows sorts by the upper-case name; "_" then comes after the letters.
  std::sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  return vars;
}

std::optional<std::string> child_variable(const RunSpec& spec, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : spec.env)
    if (same_name(key, name)) found = value;  // the last, as in child_environment
  if (found || spec.clear_env) return found;
  if (spec.inherited) {
    for (const auto& [key, value] : spec.inherited->vars)
      if (same_name(key, name)) return value;
    return std::nullopt;
  }
  return Env::process_variable(std::string(name));
}

}  // namespace qv::windows_rules
