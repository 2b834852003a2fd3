/*
 * Builds the Markdown diagnostic report and its short text summary, saves the report, and reads
 * its inputs from JSON. The JSON readers produce ReportInputs; build_diagnostic_report then hands
 * one MarkdownWriter to the section writers in the order the sections appear, and adds the
 * configuration lines read from disk and the notes. Cell values are redacted as they are written,
 * and the finished text is redacted once more. Saving is a separate call that takes the Markdown
 * as text and compares the target with the tool folders before writing. No state is kept between
 * calls.
 */
#include "report/report.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <toml++/toml.h>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "guide/gateway_rules.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Limits the names listed for one folder, so that a large folder cannot swamp the report.
constexpr size_t kMaxListedEntries = 40;

// A line break in a value would end its table row or bullet early. Each break character becomes
// one space, so "\r\n" leaves two.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// For optional values written as bullets: a missing value and one that is empty after trimming
// both show as "-".
std::string optional_cell(const std::optional<std::string>& value) { return value ? report_cell(*value) : "-"; }
std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::vector<std::string> params_items(const Params& params) {
  std::vector<std::string> items;
  for (const auto& [key, value] : params) items.push_back(key + "=" + value);  // map: key order
  return items;
}

// Collects the report text in memory. Headings and tables end with a blank line, which keeps the
// next block separate in Markdown; bullets do not, so a caller closes its list with line().
class MarkdownWriter {
 public:
  void line(std::string_view text = {}) {
    out_ += text;
    out_ += '\n';
  }
  // Unlike table(), this writes the value as given. Callers pass it through report_cell first,
  // unless it is a number or a fixed word.
  void bullet(std::string_view label, std::string_view escaped) {
    out_ += "- ";
    out_ += label;
    out_ += ": ";
    out_ += escaped;
    out_ += '\n';
  }
  void heading(std::string_view text) {
    line(text);
    line();
  }
  // Cells are raw values; each is escaped here.
  void table(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) {
    line("| " + join(columns, " | ") + " |");
    std::string separator = "|";
    // Adds one group per column to the opening bar: three columns give "| --- | --- | --- |". Rows
    // are not checked against this count, so callers must supply as many cells as columns.
    for (size_t i = 0; i < columns.size(); ++i) separator += " --- |";
    line(separator);
    for (const auto& row : rows) {
      std::vector<std::string> cells;
      // Pass cells in unescaped: a value already run through report_cell would have its bars
      // escaped twice.
      for (const auto& cell : row) cells.push_back(report_cell(cell));
      line("| " + join(cells, " | ") + " |");
    }
    line();
  }
  // A table, or the placeholder line when there are no rows.
  void table_or(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                std::string_view placeholder) {
    if (rows.empty()) {
      line(placeholder);
      line();
    } else {
      table(columns, rows);
    }
  }
  // Moves the text out, so call it once, after the last section has been written.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// With a snapshot, the platform lines come from it and describe the machine when it was taken.
// Without one, only the platform and architecture known from `origin` are given, and the snapshot
// is marked "none".
void write_header(MarkdownWriter& w, const ReportInputs& in, const AppConfig& config, const ReportOrigin& origin,
                  const std::string& generated_at) {
  w.heading(std::string("# ") + "Quillmarsh Vidodivazu diagnostic report");
  w.bullet("generated", report_cell(generated_at));
  w.bullet("app", report_cell(origin.name + " " + origin.version));
  w.bullet("config source", report_cell(config_source_name(origin.config_source)));
  w.bullet("company", report_cell(config.company.name));
  w.bullet("gateway preset", report_cell(tool_gateway(config.gateway, false).base_url));
  w.bullet("gateway preset (claude code)", report_cell(tool_gateway(config.gateway, true).base_url));
  if (in.snapshot) {
    const OsInfo& os = in.snapshot->os;
    w.bullet("platform", report_cell(os.platform));
    w.bullet("arch", report_cell(os.arch));
    w.bullet("os version", report_cell(os.version));
    w.bullet("build", os.build ? std::to_string(*os.build) : "-");
    w.bullet("shell", report_cell(os.shell));
    w.bullet("admin", os.is_admin ? bool_text(*os.is_admin) : "-");
    w.bullet("snapshot", report_cell(in.snapshot->generated_at));
    w.bullet("overall", report_cell(check_status_name(in.snapshot->overall)));
  } else {
    w.bullet("platform", report_cell(origin.platform));
    w.bullet("arch", report_cell(origin.arch));
    w.bullet("snapshot", "none");
  }
  w.line();
}

// The check that speaks about a tool: "codex" for codex, "claude_code" for claude-code.
const CheckResult* tool_check(const EnvSnapshot& snapshot, const std::string& tool) {
  std::string id = tool;
  std::replace(id.begin(), id.end(), '-', '_');
  for (const auto& c : snapshot.checks)
    if (c.id == id) return &c;
  return nullptr;
}

// The reverse of tool_check's naming, for the two checks that speak about a tool. An empty result
// tells tool_rows that the check belongs to no tool.
std::string tool_id_of_check(const std::string& check_id) {
  if (check_id == "codex") return "codex";
  if (check_id == "claude_code") return "claude-code";
  return "";
}

// Nothing means the parameter is absent; a parameter that is present but empty is still returned.
// tool_row_from_check relies on this, since it takes the mere presence of a path as "installed".
std::optional<std::string> param(const CheckResult& c, const char* name) {
  auto it = c.params.find(name);
  return it == c.params.end() ? std::nullopt : std::optional(it->second);
}

// A tool's row says what its check found: the check names the program's path once it found
// it, and its version once it ran. A single re-run (after an installation) replaces the
// check but not the tool list, so the list alone could contradict the table above it.
std::vector<std::string> tool_row_from_check(const std::string& tool, const CheckResult& c) {
  auto path = param(c, "path");
  // A program can be found and yet not be on PATH: a path together with the code
  // "tool.not_on_path" gives installed "true" and on PATH "false". Without a path both are
  // "false".
  bool on_path = path && c.code != "tool.not_on_path";
  return {tool, bool_text(path.has_value()), param(c, "version").value_or(""), path.value_or(""), bool_text(on_path)};
}

// Keeps the order of the tool list and prefers a tool's check over its list entry; the entry's own
// fields are used only when the snapshot has no such check.
std::vector<std::vector<std::string>> tool_rows(const EnvSnapshot& snapshot) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> listed;
  for (const auto& t : snapshot.tools) {
    listed.push_back(t.id);
    if (const CheckResult* c = tool_check(snapshot, t.id)) rows.push_back(tool_row_from_check(t.id, *c));
    else rows.push_back({t.id, bool_text(t.installed), t.version.value_or(""), t.path.value_or(""), bool_text(t.on_path)});
  }
  for (const auto& c : snapshot.checks) {
    const std::string tool = tool_id_of_check(c.id);
    // Adds tools that have a check but no list entry. The `listed` test keeps a tool from getting
    // a second row.
    if (!tool.empty() && std::find(listed.begin(), listed.end(), tool) == listed.end())
      rows.push_back(tool_row_from_check(tool, c));
  }
  return rows;
}

// The three headings are written even without a snapshot. The row lists then stay empty and
// table_or puts a placeholder under each heading, so the report keeps the same layout.
void write_snapshot_tables(MarkdownWriter& w, const std::optional<EnvSnapshot>& snapshot) {
  std::vector<std::vector<std::string>> checks, tools, vars;
  if (snapshot) {
    for (const auto& c : snapshot->checks) {
      auto details = params_items(c.params);
      // Parameters come first, as key=value in key order, followed by the check's free-text
      // details, all in one cell separated by "; ".
      details.insert(details.end(), c.details.begin(), c.details.end());
      checks.push_back({c.id, std::string(check_status_name(c.status)), c.code, join(details, "; ")});
    }
    tools = tool_rows(*snapshot);
    for (const auto& v : snapshot->env_vars) {
      std::vector<std::string> sources;
      for (const auto& s : v.sources) sources.push_back(s.kind + ": " + s.location);
      // Only the masked form of the value goes into the report.
      vars.push_back({v.name, bool_text(v.present_in_session), v.value_masked.value_or(""), join(sources, "; ")});
    }
  }
  w.heading("## Checks");
  w.table_or({"id", "status", "code", "details"}, checks, "_no check results_");
  w.heading("## Tools");
  w.table_or({"tool", "installed", "version", "path", "on PATH"}, tools, "_no tool information_");
  w.heading("## Environment variables");
  w.table_or({"name", "present", "value (masked)", "sources"}, vars, "_no environment variable findings_");
}

// An empty list means that no verification was run, and the section says so. Otherwise each result
// gets its own subsection, with "-" for anything that was not measured.
void write_verification(MarkdownWriter& w, const std::vector<VerifyResult>& results) {
  w.heading("## Verification");
  if (results.empty()) {
    w.line("_not run_");
    w.line();
    return;
  }
  auto class_cell = [](const std::optional<ErrorClass>& c) {
    return c ? std::string(error_class_name(*c)) : std::string("-");
  };
  for (const auto& r : results) {
    // A heading is not a table cell, so bars need no escaping here; the name still has to be
    // redacted and kept on one line.
    w.heading("### " + one_line(redact(r.tool)));
    w.bullet("ok", bool_text(r.ok));
    w.bullet("cli ok", bool_text(r.cli.ok));
    w.bullet("cli version", optional_cell(r.cli.version));
    w.bullet("cli path", optional_cell(r.cli.path));
    w.bullet("cli error class", class_cell(r.cli.error_class));
    w.bullet("cli output (redacted)", optional_cell(r.cli.output_tail));
    // A missing gateway result means it was not tested, which is reported differently from a test
    // that failed.
    if (r.gateway) {
      const GatewayCheck& g = *r.gateway;
      w.bullet("gateway ok", bool_text(g.ok));
      w.bullet("gateway http status", g.http_status ? std::to_string(*g.http_status) : "-");
      w.bullet("gateway latency ms", g.latency_ms ? std::to_string(*g.latency_ms) : "-");
      w.bullet("gateway error class", class_cell(g.error_class));
      w.bullet("gateway message (redacted)", optional_cell(g.message));
    } else {
      w.bullet("gateway", "not tested");
    }
    std::vector<std::string> names;
    for (const auto& t : r.running_terminals) names.push_back(t.name);
    // Names are joined before report_cell, so redaction and bar escaping cover the whole list at
    // once.
    w.bullet("running terminals", names.empty() ? "(none)" : report_cell(join(names, ", ")));
    w.line();
  }
}

void write_diagnoses(MarkdownWriter& w, const std::vector<Diagnosis>& diagnoses) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : diagnoses)
    rows.push_back({d.rule_id, std::string(severity_name(d.severity)), d.code, join(params_items(d.params), "; ")});
  w.heading("## Diagnoses");
  w.table_or({"rule", "severity", "code", "params"}, rows, "_none_");
}

// ---- configuration presence ---------------------------------------------------------------

std::string present_word(bool present) { return present ? "present" : "absent"; }

// Takes its own copy, so sorting does not disturb the caller's list. The fixed order makes reports
// of the same configuration comparable.
std::string sorted_names(std::vector<std::string> names) {
  if (names.empty()) return "(none)";
  std::sort(names.begin(), names.end());
  return join(names, ", ");
}

// Reports on config.toml by key names only; values never reach `out`, because they may hold
// secrets. A file that exists but cannot be read is listed as absent, like a missing one.
void codex_lines(const fs::path& dir, std::vector<std::string>& out) {
  const std::string file = path_to_utf8(dir / "config.toml");
  auto text = is_regular_file(file) ? read_text_file(file) : std::nullopt;
  if (!text) {
    out.push_back("  - config.toml: absent");
  } else {
    std::optional<toml::table> parsed;
    try {
      parsed = toml::parse(*text);
    } catch (const toml::parse_error&) {
      // Reported as unparsable; the parser's message may quote a secret, so it is not kept.
    }
    if (!parsed) {
      out.push_back("  - config.toml: present (unparsable)");
    } else {
      const toml::table& root = *parsed;
      std::vector<std::string> keys;
      for (const auto& [key, _] : root) keys.emplace_back(key.str());
      out.push_back("  - config.toml: present; keys: " + sorted_names(keys));
      // A `model_providers` that is missing, empty or not a table adds no line.
      if (const toml::table* providers = root["model_providers"].as_table(); providers && !providers->empty()) {
        std::vector<std::string> entries;
        for (const auto& [name, value] : *providers) {
          const toml::table* entry = value.as_table();
          // Tells only whether the key exists, not what it holds. A provider entry that is not a
          // table counts as "missing".
          bool has_url = entry && entry->contains("base_url");
          entries.push_back(std::string(name.str()) + " (base_url " + (has_url ? "set" : "missing") + ")");
        }
        std::sort(entries.begin(), entries.end());
        out.push_back("  - model_providers: " + join(entries, ", "));
      }
    }
  }
  // For this file only its existence is tested; its content is not read.
  out.push_back("  - auth.json: " + present_word(is_regular_file(path_to_utf8(dir / "auth.json"))));
}

void claude_lines(const fs::path& dir, std::vector<std::string>& out) {
  const std::string file = path_to_utf8(dir / "settings.json");
  auto text = is_regular_file(file) ? read_text_file(file) : std::nullopt;
  if (!text) {
    out.push_back("  - settings.json: absent");
    return;
  }
  // The last argument turns exceptions off: invalid JSON yields a discarded value, tested on the
  // next line. Valid JSON that is not an object, such as a list, is also called unparsable, since
  // it has no keys to name.
  json parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    out.push_back("  - settings.json: present (unparsable)");
    return;
  }
  std::vector<std::string> keys;
  for (const auto& [key, _] : parsed.items()) keys.push_back(key);
  out.push_back("  - settings.json: present; keys: " + sorted_names(keys));
}

// The folder is shown as written in the configuration, while the expanded form is used for the
// disk. Only the names directly inside it are listed; subfolders are not entered.
void cc_switch_lines(const std::string& written, const std::string& home, std::vector<std::string>& out) {
  const std::string dir = expand_home(written, home);
  bool present = is_directory(dir);
  out.push_back("- " + written + ": " + present_word(present));
  if (!present) return;
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to `ec` instead of being thrown. A folder that cannot be opened gives no names, and
  // an error part-way ends the loop with the names read so far.
  for (fs::directory_iterator it(path_from_utf8(dir), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(path_to_utf8(it->path().filename()));
  // Sorting before the cut makes the listed names the first in order, whatever order the file
  // system returns.
  std::sort(names.begin(), names.end());
  std::string listed;
  if (names.empty()) {
    listed = "(none)";
  } else if (names.size() <= kMaxListedEntries) {
    listed = join(names, ", ");
  } else {
    // With 41 entries the first 40 names are shown, followed by "… (41 entries)"; the number is
    // the full count, not the count left out.
    std::vector<std::string> first(names.begin(), names.begin() + kMaxListedEntries);
    listed = join(first, ", ") + ", \u2026 (" + std::to_string(names.size()) + " entries)";
  }
  out.push_back("  - entries: " + listed);
}

// ---- save-path rules ----------------------------------------------------------------------

// The path as the system will follow it: relative to the working folder, symbolic links
// resolved for the part that exists, "." and ".." applied after that.
fs::path physical_form(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

// ".." removes the component written before it, then the longest existing leading part is
// replaced by its canonical form.
fs::path lexical_form(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path normal = absolute.lexically_normal();
  std::vector<fs::path> parts;
  for (const auto& part : normal.relative_path())
    if (!part.empty()) parts.push_back(part);
  // Tries the whole path first, then drops one component at a time, down to the root alone. For
  // /home/u/.codex/new/r.md with only /home/u/.codex existing, n = 5 and 4 fail, n = 3 is
  // resolved, and "new" and "r.md" are put back after it.
  for (size_t n = parts.size() + 1; n-- > 0;) {
    fs::path prefix = normal.root_path();
    for (size_t i = 0; i < n; ++i) prefix /= parts[i];
    if (!fs::exists(prefix, ec)) continue;
    fs::path canonical = fs::canonical(prefix, ec);
    if (ec) continue;
    for (size_t i = n; i < parts.size(); ++i) canonical /= parts[i];
    return canonical;
  }
  // Reached when not even the root could be resolved, for instance a drive that does not exist.
  return normal;
}

// Compares whole components, not characters: /home/u/.codex-old is not within /home/u/.codex,
// although the text starts the same. A folder counts as within itself. Both paths should already
// be in the same resolved form.
bool within(const fs::path& candidate, const fs::path& dir) {
  auto c = candidate.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++c) {
    if (d->empty()) continue;  // a trailing separator
    if (c == candidate.end() || *c != *d) return false;
  }
  return true;
}

// The folders a report must not be saved in: each tool's configuration folder and the cc_switch
// data folder, each in both path forms, so that a folder reached through a link is recognised too.
// Blank settings name no folder and are left out.
std::vector<fs::path> protected_dirs(const AppConfig& config, const Env& env) {
  std::vector<std::string> written;
  for (const auto& tool : config.tools)
    if (!trim(tool.config_dir).empty()) written.push_back(tool.config_dir);
  if (!trim(config.cc_switch.data_dir).empty()) written.push_back(config.cc_switch.data_dir);
  std::vector<fs::path> out;
  for (const auto& text : written) {
    fs::path expanded = path_from_utf8(expand_home(text, env.home));
    for (const fs::path& form : {lexical_form(expanded), physical_form(expanded)})
      if (!form.empty()) out.push_back(form);
  }
  return out;
}

// The cast keeps UTF-8 names valid: where char is signed, their bytes are negative and would
// otherwise compare as less than 0x20.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// Makes a raw value fit for a table cell or bullet. Redaction sees the text first, while its line
// breaks are intact; then breaks become spaces, bars are escaped and the ends trimmed. "a|b\n"
// becomes "a\|b", and a blank value becomes "-", so no cell is left empty.
std::string report_cell(std::string_view text) {
  std::string out;
  for (char c : one_line(redact(text))) {
    if (c == '|') out += '\\';
    out += c;
  }
  out = trim(out);
  return out.empty() ? "-" : out;
}

// Reads the disk anew on each call, so the lines show the folders as they are now, not as they
// were when the snapshot was taken.
std::vector<std::string> config_presence_lines(const AppConfig& config, const Env& env) {
  std::vector<std::string> out;
  for (const auto& tool : config.tools) {
    fs::path dir = path_from_utf8(expand_home(tool.config_dir, env.home));
    bool present = !tool.config_dir.empty() && is_directory(path_to_utf8(dir));
    out.push_back("- " + tool.config_dir + ": " + present_word(present));
    if (!present) continue;
    // Only these two tool ids have their files described; for other tools the folder's presence is
    // all that is reported.
    if (tool.id == "codex") codex_lines(dir, out);
    if (tool.id == "claude-code") claude_lines(dir, out);
  }
  cc_switch_lines(config.cc_switch.data_dir, env.home, out);
  // Names on disk may hold anything: keep each finding on its own line and free of secrets.
  for (auto& line : out) line = one_line(redact(line));
  return out;
}

DiagnosticReport build_diagnostic_report(const ReportInputs& inputs, const AppConfig& config,
                                         const ReportOrigin& origin, const Env& env,
                                         const std::string& generated_at) {
  MarkdownWriter w;
  write_header(w, inputs, config, origin, generated_at);
  write_snapshot_tables(w, inputs.snapshot);
  write_verification(w, inputs.verify);
  write_diagnoses(w, inputs.diagnoses);
  w.heading("## Config presence (read-only)");
  for (const auto& line : config_presence_lines(config, env)) w.line(line);
  w.line();
  w.heading("## Notes");
  for (const auto& line : report_notes(config)) w.line(line);
  // The whole text is redacted again because headings and notes do not all pass through
  // report_cell. The summary is built separately from the inputs and does its own redaction.
  return {generated_at, origin.version, redact(w.take()), report_summary(inputs, origin, generated_at)};
}

// The notes name the folders as configured, falling back to the usual ones when a tool is missing
// or its folder is blank. They make promises to the user about what the app writes, so they must
// be kept in step with the code that does the writing.
std::vector<std::string> report_notes(const AppConfig& config) {
  auto dir_of = [&](const char* tool, const char* fallback) {
    const ToolSpec* spec = config.tool(tool);
    return spec && !trim(spec->config_dir).empty() ? spec->config_dir : std::string(fallback);
  };
  std::vector<std::string> untouched = {dir_of("claude-code", "~/.claude")};
  if (!trim(config.cc_switch.data_dir).empty()) untouched.push_back(config.cc_switch.data_dir);
  const std::string codex = dir_of("codex", "~/.codex");
  // What the program may write is said as it is: config.toml is written on Apply.
  return {
      "- Generated locally by Quillmarsh Vidodivazu; nothing was sent anywhere.",
      "- API keys and other secrets are never included; values are masked or omitted.",
      "- For this report the configuration folders were only read.",
      "- In " + codex + " the app writes only config.toml and its own backups of it (config.toml.quillmarsh-*.bak): "
          "when the user applies or restores the file after confirming it, and only after the previous file was "
          "backed up. It never opens auth.json or any other file there.",
      "- The app never writes to " + join(untouched, " or ") + ".",
  };
}

// A plain-text digest with one line per fact. Sections without data still get a line, such as
// "checks: not run", so that silence is not read as success.
std::string report_summary(const ReportInputs& inputs, const ReportOrigin& origin, const std::string& generated_at) {
  std::vector<std::string> lines = {"Quillmarsh Vidodivazu diagnostic report (summary)",
                                    "generated: " + generated_at,
                                    "app: " + origin.name + " " + origin.version};
  if (inputs.snapshot) {
    const EnvSnapshot& s = *inputs.snapshot;
    lines.push_back("platform: " + s.os.platform + " " + s.os.arch + ", " + s.os.version);
    std::vector<std::string> problems;
    // Only failures and warnings are named; other checks are covered by the overall status in
    // front of them.
    for (const auto& c : s.checks)
      if (c.status == CheckStatus::fail || c.status == CheckStatus::warn)
        problems.push_back(c.id + " " + std::string(check_status_name(c.status)) + " (" + c.code + ")");
    lines.push_back("checks: " + std::string(check_status_name(s.overall)) +
                    (problems.empty() ? "" : "; " + join(problems, ", ")));
  } else {
    lines.push_back("platform: " + origin.platform + " " + origin.arch);
    lines.push_back("checks: not run");
  }
  if (inputs.verify.empty()) lines.push_back("verification: not run");
  for (const auto& r : inputs.verify) {
    // A tool that starts but is refused by the gateway gives, for example, "verification codex:
    // failed; starts (1.2.0); gateway failed (HTTP 401)". The HTTP status is preferred; the error
    // class, or plain "error", stands in when there was none.
    std::string line = "verification " + r.tool + ": " + (r.ok ? "ok" : "failed");
    line += r.cli.ok ? "; starts (" + r.cli.version.value_or("version unknown") + ")"
                     : "; does not start (" + std::string(r.cli.error_class ? error_class_name(*r.cli.error_class) : "error") + ")";
    if (!r.gateway) line += "; gateway not tested";
    else if (r.gateway->ok) line += "; gateway ok";
    else
      line += "; gateway failed (" +
              (r.gateway->http_status ? "HTTP " + std::to_string(*r.gateway->http_status)
                                      : std::string(r.gateway->error_class ? error_class_name(*r.gateway->error_class) : "error")) +
              ")";
    lines.push_back(line);
  }
  std::vector<std::string> findings;
  for (const auto& d : inputs.diagnoses) findings.push_back(d.rule_id + " " + d.code);
  lines.push_back("diagnoses: " + (findings.empty() ? std::string("none") : join(findings, ", ")));
  // Done before joining, so that the only line breaks in the summary are those between its lines.
  for (auto& line : lines) line = one_line(redact(line));
  return join(lines, "\n") + "\n";
}

// The tests run before anything is written, and each refusal returns an invalid-input error. The
// ending is compared without regard to case, so "Report.MD" is accepted.
Status save_diagnostic_report(const std::string& path, std::string_view markdown, const AppConfig& config,
                              const Env& env) {
  if (!ascii_lower(path).ends_with(".md")) return AppError::invalid_input("report must be saved as .md");
  if (has_control_character(path)) return AppError::invalid_input("the report name must not contain control characters");
  if (is_directory(path)) return AppError::invalid_input("the report path is a folder");

  const fs::path target = path_from_utf8(path);
  const fs::path forms[] = {lexical_form(target), physical_form(target)};
  for (const auto& dir : protected_dirs(config, env))
    for (const auto& form : forms)
      if (within(form, dir))
        return AppError::invalid_input("the report must not be saved inside a tool configuration directory");

  // The Markdown comes from the caller and may not be the text built here, so it is redacted again
  // on its way to disk.
  return write_file_atomic(path, redact(markdown));
}

json to_json(const DiagnosticReport& report) {
  json out;
  out["generatedAt"] = report.generated_at;
  out["appVersion"] = report.app_version;
  out["markdown"] = report.markdown;
  out["summary"] = report.summary;
  return out;
}

// ---- reading the arguments ----------------------------------------------------------------

Result<VerifyResult> verify_result_from_json(const json& value) {
  using namespace jr;
  // Two kinds of failure meet here: the field readers throw JsonReadError, caught below, while the
  // nested parsers return an error that gets the member's name put in front. Callers see both as a
  // serde error.
  auto read = [&]() -> Result<VerifyResult> {
    const json& o = object_at(value, "");
    VerifyResult r;
    r.tool = req_str(o, "", "tool");
    r.ok = req_bool(o, "", "ok");
    const json& cli = object_at(member(o, "", "cli"), "cli");
    r.cli.ok = req_bool(cli, "cli", "ok");
    r.cli.version = nullable_str(cli, "cli", "version");
    r.cli.path = nullable_str(cli, "cli", "path");
    r.cli.output_tail = nullable_str(cli, "cli", "outputTail");
    if (auto name = nullable_str(cli, "cli", "errorClass")) {
      r.cli.error_class = parse_error_class(*name);
      // An unknown error class is refused rather than dropped, since dropping it would make the
      // result look as if no class had been given.
      if (!r.cli.error_class) fail("unknown variant `" + *name + "` at cli.errorClass");
    }
    // A null gateway leaves the field empty, which the report shows as "not tested".
    if (const json& g = member(o, "", "gateway"); !g.is_null()) {
      auto check = gateway_check_from_json(g);
      if (!check) return AppError::serde("gateway: " + check.error().text);
      r.gateway = *check;
    }
    r.running_terminals = req_list(o, "", "runningTerminals", [](const json& t, const std::string& at) {
      const json& item = object_at(t, at);
      // The limit passed to the reader matches the 32-bit type the number is cast to.
      return TerminalProcess{static_cast<uint32_t>(req_u64(item, at, "pid", UINT32_MAX)), req_str(item, at, "name")};
    });
    auto diagnoses = diagnoses_from_json(member(o, "", "diagnoses"));
    if (!diagnoses) return AppError::serde("diagnoses: " + diagnoses.error().text);
    r.diagnoses = *diagnoses;
    return r;
  };
  try {
    return read();
  } catch (const JsonReadError& e) {
    return AppError::serde(e.message);
  }
}

// Stops at the first part that cannot be read and returns no partial inputs. Only the snapshot may
// be null, meaning that none was taken; "not verified" is an empty list, not null.
Result<ReportInputs> report_inputs_from_json(const json& snapshot, const json& diagnoses, const json& verify) {
  ReportInputs in;
  if (!snapshot.is_null()) {
    auto s = env_snapshot_from_json(snapshot);
    if (!s) return AppError::serde("snapshot: " + s.error().text);
    in.snapshot = *s;
  }
  auto d = diagnoses_from_json(diagnoses);
  if (!d) return AppError::serde("diagnoses: " + d.error().text);
  in.diagnoses = *d;
  if (!verify.is_array()) return AppError::serde("verify: invalid type at top level: expected a list");
  for (size_t i = 0; i < verify.size(); ++i) {
    auto r = verify_result_from_json(verify[i]);
    // The index counts from zero, so a fault in the second result reads "verify[1]: …".
    if (!r) return AppError::serde("verify[" + std::to_string(i) + "]: " + r.error().text);
    in.verify.push_back(*r);
  }
  return in;
}

}  // namespace qv
