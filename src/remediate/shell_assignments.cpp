// Reading the value a line of a start-up file assigns to a variable: the
// POSIX shells' forms (export, NAME=value, csh's setenv, fish's set -x) and
// PowerShell's ($env:NAME = …, SetEnvironmentVariable(…)).
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "remediate/remediate.hpp"

namespace qv {

namespace {

// The cast matters for bytes above 0x7f, such as UTF-8 text: isspace is undefined for a negative
// char.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }


// ---- reading the value of an assignment ----

struct Word {
  size_t start = 0;
  std::string text;
};

// Splits on white space only and ignores quotes: `export A="x y"` gives `export` at 0, `A="x` at 7
// and `y"` at 12. Callers use the position to read the whole quoted value from the original text
// with shell_word.
std::vector<Word> words_with_positions(const std::string& s) {
  std::vector<Word> words;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) words.push_back({start, s.substr(start, i - start)});
  }
  return words;
}

// The shell word starting at `at`: a quoted text without its quotes, or the
// text up to white space or ";".
std::string shell_word(const std::string& s, size_t at) {
  if (at >= s.size()) return "";
  if (s[at] == '"' || s[at] == '\'') {
    size_t end = s.find(s[at], at + 1);
    // Without a closing quote the value runs to the end of the text.
    return end == std::string::npos ? s.substr(at + 1) : s.substr(at + 1, end - at - 1);
  }
  size_t end = at;
  while (end < s.size() && !is_space(s[end]) && s[end] != ';') ++end;
  return s.substr(at, end - at);
}

size_t skip_spaces(const std::string& s, size_t at) {
  while (at < s.size() && is_space(s[at])) ++at;
  return at;
}


// The first word decides the form. An empty string means the line assigns an empty value; nothing
// means it does not assign `name`.
std::optional<std::string> shell_assigned_value(const std::string& t, const std::string& name) {
  auto words = words_with_positions(t);
  if (words.empty()) return std::nullopt;
  const std::string assignment = name + "=";
  const std::string& first = words[0].text;
  if (first == "setenv") {
    if (words.size() > 1 && words[1].text == name) return words.size() > 2 ? shell_word(t, words[2].start) : "";
    return std::nullopt;
  }
  if (first == "set") {
    // Flags may be combined, as in `set -gx NAME value`, where the value is the fourth word.
    if (words.size() > 2 && words[1].text.starts_with("-") && words[1].text.find('x') != std::string::npos &&
        words[2].text == name)
      return words.size() > 3 ? shell_word(t, words[3].start) : "";
    return std::nullopt;
  }
  if (first == "export") {
    // One export may assign several names: in `export A=1 B=2`, B is found in the third word and
    // its value starts two characters into it.
    for (size_t i = 1; i < words.size(); ++i)
      if (words[i].text.starts_with(assignment)) return shell_word(t, words[i].start + assignment.size());
    return std::nullopt;
  }
  // NAME=value …: only the first assignment of the line counts.
  for (const auto& w : words) {
    size_t eq = w.text.find('=');
    if (eq == std::string::npos || !is_env_var_name(std::string_view(w.text).substr(0, eq))) continue;
    if (eq == name.size() && w.text.compare(0, eq, name) == 0) return shell_word(t, w.start + eq + 1);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> powershell_assigned_value(const std::string& t, const std::string& name) {
  // Used only for searching; positions found here index `t`, so lowering must keep the length.
  const std::string lower = ascii_lower(t);
  const std::string env_form = "$env:" + ascii_lower(name);
  for (size_t at = lower.find(env_form); at != std::string::npos; at = lower.find(env_form, at + 1)) {
    size_t i = skip_spaces(t, at + env_form.size());
    // The next character must be a single "=", which rules out comparisons with "==", plain reads
    // and longer names such as `$env:NAME_X`.
    if (i < t.size() && t[i] == '=' && (i + 1 >= t.size() || t[i + 1] != '=')) return shell_word(t, skip_spaces(t, i + 1));
  }
  const std::string call = "setenvironmentvariable(";
  for (size_t at = lower.find(call); at != std::string::npos; at = lower.find(call, at + 1)) {
    size_t i = skip_spaces(t, at + call.size());
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) continue;
    if (ascii_lower(shell_word(t, i)) != ascii_lower(name)) continue;
    // The search starts at the quote that closes the name, so the comma found is the one before
    // the value.
    size_t comma = t.find(',', t.find(t[i], i + 1));
    if (comma == std::string::npos) return std::nullopt;
    return shell_word(t, skip_spaces(t, comma + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> assigned_value(const std::string& line, const std::string& name) {
  std::string t = trim(line);
  // An empty value still counts as found, so PowerShell's forms are tried only when no shell form
  // matched.
  if (auto v = shell_assigned_value(t, name)) return v;
  return powershell_assigned_value(t, name);
}

}  // namespace qv
