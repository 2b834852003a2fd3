// The diagnostic report read back with a real Markdown parser (GitHub tables),
// the secret canary planted in every input, and the save-path rules on real
// folders and symbolic links in a sandbox home.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/atomic_file.hpp"
#include "report/report.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::Sandbox;
namespace fs = std::filesystem;

namespace {

const AppConfig& preset() {
  static const AppConfig c = load_app_config("", "")->config;
  return c;
}

// ---- the report as a Markdown reader sees it ----------------------------------------------

struct Heading {
  int level;
  std::string text;
  bool operator==(const Heading&) const = default;
};
using Table = std::vector<std::vector<std::string>>;  // header row first

struct ParsedReport {
  std::vector<Heading> headings;
  std::vector<Table> tables;
  std::vector<std::string> paragraphs;
  std::vector<std::string> list_items;  // top-level and nested, in document order
};

std::string text_of(cmark_node* node) {
  std::string out;
  cmark_iter* it = cmark_iter_new(node);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    auto type = cmark_node_get_type(n);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) out += cmark_node_get_literal(n);
    if (type == CMARK_NODE_SOFTBREAK) out += ' ';
  }
  cmark_iter_free(it);
  return out;
}

ParsedReport parse_markdown(const std::string& markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("table"));
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);

  ParsedReport out;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    std::string type = cmark_node_get_type_string(n);
    if (type == "heading") out.headings.push_back({cmark_node_get_heading_level(n), text_of(n)});
    if (type == "table") out.tables.emplace_back();
    if (type == "table_header" || type == "table_row") out.tables.back().emplace_back();
    if (type == "table_cell") out.tables.back().back().push_back(text_of(n));
    if (type == "paragraph" && cmark_node_get_type(cmark_node_parent(n)) == CMARK_NODE_DOCUMENT)
      out.paragraphs.push_back(text_of(n));
    if (type == "item") {
      cmark_node* first = cmark_node_first_child(n);
      out.list_items.push_back(first ? text_of(first) : "");
    }
  }
  cmark_iter_free(it);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return out;
}

bool has_item(const ParsedReport& r, const std::string& text) {
  return std::find(r.list_items.begin(), r.list_items.end(), text) != r.list_items.end();
}

// ---- inputs ------------------------------------------------------------------------------

EnvSnapshot snapshot_with(const std::string& planted) {
  EnvSnapshot s;
  s.os = {"linux", "Debian 12", 22631, "x86_64", "/bin/bash " + planted, "/home/u", false};
  s.generated_at = "2026-12-15T02:03:04.567+00:00";
  s.overall = CheckStatus::fail;
  CheckResult c = new_result(CheckStatus::fail, "node.too_old");
  c.id = "node";
  c.params = {{"version", "16.0.0"}, {"extra", planted}};
  c.details = {"found a | bar", "two\nlines " + planted};
  s.checks = {c};
  s.tools = {{"codex", true, "0.58.0", "/usr/bin/codex " + planted, true, std::nullopt},
             {"claude-code", false, std::nullopt, std::nullopt, false, std::nullopt}};
  s.env_vars = {{"OPENAI_API_KEY", true, "sk-a…" + planted, {{"shell_rc", "~/.bashrc " + planted}}}};
  return s;
}

VerifyResult result_with(const std::string& planted) {
  VerifyResult r;
  r.tool = "codex";
  r.cli.ok = false;
  r.cli.path = "/usr/bin/codex";
  r.cli.output_tail = "Error: line one\nline two " + planted;
  r.cli.error_class = ErrorClass::command_failed;
  r.gateway = GatewayCheck{false, 401, 12, ErrorClass::auth, "invalid key " + planted};
  r.running_terminals = {{40, "konsole " + planted}};
  r.diagnoses = {{"GW", Severity::blocking, "gw.auth", {{"status", "401"}, {"hint", planted}}, {}, {"retry"}}};
  return r;
}

ReportOrigin origin() { return {"quillmarsh-onboarding", "0.1.0", "linux", "x86_64", ConfigSource::bundled}; }

std::string build(const ReportInputs& in, const AppConfig& config, const Env& env) {
  return build_diagnostic_report(in, config, origin(), env, "2026-12-15T03:00:00.000+00:00").markdown;
}

}  // namespace

TEST(DiagnosticReport, ReadsAsMarkdownWithEveryHeadingAndTable) {
  Sandbox box;
  ReportInputs in{snapshot_with("ok"), {}, {result_with("ok")}};
  in.diagnoses = in.verify[0].diagnoses;
  ParsedReport md = parse_markdown(build(in, preset(), box.env()));

  std::vector<Heading> expected{{1, "Quillmarsh Vidodivazu diagnostic report"},
                                {2, "Checks"},
                                {2, "Tools"},
                                {2, "Environment variables"},
                                {2, "Verification"},
                                {3, "codex"},
                                {2, "Diagnoses"},
                                {2, "Config presence (read-only)"},
                                {2, "Notes"}};
  EXPECT_EQ(md.headings, expected);

  ASSERT_EQ(md.tables.size(), 4u);
  EXPECT_EQ(md.tables[0], (Table{{"id", "status", "code", "details"},
                                 {"node", "fail", "node.too_old",
                                  "extra=ok; version=16.0.0; found a | bar; two lines ok"}}));
  EXPECT_EQ(md.tables[1][0], (std::vector<std::string>{"tool", "installed", "version", "path", "on PATH"}));
  EXPECT_EQ(md.tables[1][2], (std::vector<std::string>{"claude-code", "false", "-", "-", "false"}));
  EXPECT_EQ(md.tables[2][1][3], "shell_rc: ~/.bashrc ok");
  EXPECT_EQ(md.tables[3], (Table{{"rule", "severity", "code", "params"}, {"GW", "blocking", "gw.auth", "hint=ok; status=401"}}));

  for (const char* item : {"generated: 2026-12-15T03:00:00.000+00:00", "app: quillmarsh-onboarding 0.1.0",
                           "config source: bundled", "platform: linux", "build: 22631", "admin: false",
                           "overall: fail", "cli output (redacted): Error: line one line two ok",
                           "gateway http status: 401", "gateway error class: auth", "running terminals: konsole ok",
                           "- Generated locally by Quillmarsh Vidodivazu; nothing was sent anywhere."})
    EXPECT_TRUE(has_item(md, item) || has_item(md, std::string(item).substr(2))) << item;
}

TEST(DiagnosticReport, WithoutSnapshotOrResultsShowsPlaceholders) {
  Sandbox box;
  std::string text = build({}, preset(), box.env());
  ParsedReport md = parse_markdown(text);
  EXPECT_TRUE(md.tables.empty());
  EXPECT_TRUE(has_item(md, "platform: linux"));
  EXPECT_TRUE(has_item(md, "snapshot: none"));
  EXPECT_FALSE(has_item(md, "overall: fail"));
  for (const char* line : {"_no check results_", "_no tool information_", "_no environment variable findings_",
                           "_not run_", "_none_"})
    EXPECT_NE(text.find(std::string("\n") + line + "\n\n"), std::string::npos) << line;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_TRUE(text.starts_with("# Quillmarsh Vidodivazu diagnostic report\n\n- generated: "));
}

TEST(DiagnosticReport, ConfigPresenceNamesKeysButNeverValues) {
  Sandbox box;
  box.write("home/.codex/config.toml",
            "model = \"gpt-5\"\nexperimental_bearer_token = \"tok-SECRETVALUE-1\"\n"
            "[model_providers.corp]\nbase_url = \"https://gw.example/v1\"\n"
            "[model_providers.bare]\nname = \"x\"\n");
  box.write("home/.codex/auth.json", "{}");
  box.write("home/.claude/settings.json", "[1, 2]");
  for (int i = 0; i < 45; ++i) box.write("home/.cc-switch/entry" + std::string(i < 10 ? "0" : "") + std::to_string(i), "");

  auto lines = config_presence_lines(preset(), box.env());
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  EXPECT_NE(text.find("  - config.toml: present; keys: experimental_bearer_token, model, model_providers\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("  - model_providers: bare (base_url missing), corp (base_url set)\n"), std::string::npos);
  EXPECT_NE(text.find("  - auth.json: present\n"), std::string::npos);
  EXPECT_NE(text.find("  - settings.json: present (unparsable)\n"), std::string::npos);
  EXPECT_NE(text.find("entry38, entry39, \u2026 (45 entries)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("entry40"), std::string::npos);
  EXPECT_EQ(text.find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(text.find("gw.example"), std::string::npos);
}

TEST(DiagnosticReport, CanaryPlantedInEveryInputIsFoundNowhere) {
  const std::string key = "sk-CANARYkey0123456789";
  const std::string bearer = "CANARYbearer0123456";
  const std::string url_secret = "CANARYpass99";
  const std::string planted = key + " Bearer " + bearer + " https://canaryuser:" + url_secret + "@gw.example/v1" +
                              " api_key=CANARYassign42";
  Sandbox box;
  box.write("home/.codex/config.toml", "experimental_bearer_token = \"CANARYtomlvalue1\"\n[model_providers.corp]\n"
                                       "base_url = \"https://u:CANARYpass99@gw.example\"\n"
                                       "\"" + key + "\" = 1\n");
  box.write("home/.claude/settings.json", R"({"env": {"ANTHROPIC_AUTH_TOKEN": "CANARYjsonvalue2"}, ")" + key + R"(": 1})");
  box.write("home/.cc-switch/" + key, "");

  AppConfig config = preset();
  config.company.name = "Corp " + planted;
  config.gateway.base_url = "https://canaryuser:" + url_secret + "@gw.example/v1";
  config.gateway.claude_code.base_url = "https://canaryuser:" + url_secret + "@gw.example";

  ReportInputs in{snapshot_with(planted), {}, {result_with(planted)}};
  in.verify[0].tool = "codex " + key;
  in.diagnoses = in.verify[0].diagnoses;
  std::string text = build(in, config, box.env());
  const std::string summary =
      build_diagnostic_report(in, config, origin(), box.env(), "2026-12-15T03:00:00.000+00:00").summary;

  const fs::path saved = box.home() / "report.md";
  ASSERT_TRUE(save_diagnostic_report(saved.string(), text + "\nraw " + planted + "\n", config, box.env()));
  std::string on_disk = qv::test::read_file(saved);

  for (const std::string& secret : {key, bearer, url_secret, std::string("canaryuser"),
                                    std::string("CANARYassign42"), std::string("CANARYtomlvalue1"),
                                    std::string("CANARYjsonvalue2")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    EXPECT_EQ(on_disk.find(secret), std::string::npos) << secret;
    EXPECT_EQ(summary.find(secret), std::string::npos) << secret << "\n" << summary;
  }
  EXPECT_NE(text.find("[REDACTED]"), std::string::npos);
}

TEST(DiagnosticReport, ToolRowsSayWhatTheirChecksFound) {
  Sandbox box;
  EnvSnapshot s = snapshot_with("ok");
  // The full run found neither tool; single re-runs after the installations replaced the checks.
  s.tools = {{"codex", false, std::nullopt, std::nullopt, false, std::nullopt},
             {"claude-code", false, std::nullopt, std::nullopt, false, std::nullopt}};
  CheckResult codex = new_result(CheckStatus::pass, "tool.ok");
  codex.id = "codex";
  codex.params = {{"path", "/home/u/.local/bin/codex"}, {"tool", "Codex CLI"}, {"toolId", "codex"},
                  {"version", "codex-cli 0.58.0"}};
  CheckResult claude = new_result(CheckStatus::fail, "tool.not_on_path");
  claude.id = "claude_code";
  claude.params = {{"dir", "/opt/npm/bin"}, {"path", "/opt/npm/bin/claude"}, {"toolId", "claude-code"}};
  s.checks = {codex, claude};
  ReportInputs only_checks{s, {}, {}};
  ParsedReport md = parse_markdown(build(only_checks, preset(), box.env()));
  ASSERT_GE(md.tables.size(), 2u);
  EXPECT_EQ(md.tables[1], (Table{{"tool", "installed", "version", "path", "on PATH"},
                                 {"codex", "true", "codex-cli 0.58.0", "/home/u/.local/bin/codex", "true"},
                                 {"claude-code", "true", "-", "/opt/npm/bin/claude", "false"}}));

  // A missing tool's check names no path; a tool without a check keeps its own facts.
  CheckResult missing = new_result(CheckStatus::fail, "tool.missing");
  missing.id = "codex";
  missing.params = {{"toolId", "codex"}};
  s.checks = {missing};
  s.tools[1] = {"claude-code", true, "2.0.14", "/usr/bin/claude", true, std::nullopt};
  md = parse_markdown(build({s, {}, {}}, preset(), box.env()));
  EXPECT_EQ(md.tables[1], (Table{{"tool", "installed", "version", "path", "on PATH"},
                                 {"codex", "false", "-", "-", "false"},
                                 {"claude-code", "true", "2.0.14", "/usr/bin/claude", "true"}}));
}

TEST(DiagnosticReport, NotesSayWhatTheProgramMayWriteAndTheSummaryStandsAlone) {
  Sandbox box;
  ReportInputs in{snapshot_with("ok"), {}, {result_with("ok")}};
  in.diagnoses = in.verify[0].diagnoses;
  DiagnosticReport report =
      build_diagnostic_report(in, preset(), origin(), box.env(), "2026-12-15T03:00:00.000+00:00");
  ParsedReport md = parse_markdown(report.markdown);
  for (const char* item :
       {"Generated locally by Quillmarsh Vidodivazu; nothing was sent anywhere.",
        "For this report the configuration folders were only read.",
        "In ~/.codex the app writes only config.toml and its own backups of it (config.toml.quillmarsh-*.bak): when "
        "the user applies or restores the file after confirming it, and only after the previous file was backed up. "
        "It never opens auth.json or any other file there.",
        "The app never writes to ~/.claude or ~/.cc-switch."})
    EXPECT_TRUE(has_item(md, item)) << item << "\n" << report.markdown.substr(report.markdown.find("## Notes"));
  EXPECT_EQ(report.markdown.find("never writes to ~/.codex"), std::string::npos);
  EXPECT_TRUE(report.markdown.ends_with("any other file there.\n- The app never writes to ~/.claude or ~/.cc-switch.\n"));

  EXPECT_EQ(report.summary,
            "Quillmarsh Vidodivazu diagnostic report (summary)\n"
            "generated: 2026-12-15T03:00:00.000+00:00\n"
            "app: quillmarsh-onboarding 0.1.0\n"
            "platform: linux x86_64, Debian 12\n"
            "checks: fail; node fail (node.too_old)\n"
            "verification codex: failed; does not start (command_failed); gateway failed (HTTP 401)\n"
            "diagnoses: GW gw.auth\n");
  EXPECT_EQ(to_json(report)["summary"], report.summary);

  const std::string bare = build_diagnostic_report({}, preset(), origin(), box.env(), "t").summary;
  EXPECT_NE(bare.find("\nchecks: not run\nverification: not run\ndiagnoses: none\n"), std::string::npos) << bare;
}

TEST(DiagnosticReport, ArgumentsReadFromTheirJsonForm) {
  VerifyResult r = result_with("x");
  json verify = json::array({to_json(r)});
  auto in = report_inputs_from_json(nullptr, to_json(r.diagnoses), verify);
  ASSERT_TRUE(in) << in.error().text;
  EXPECT_FALSE(in->snapshot);
  ASSERT_EQ(in->verify.size(), 1u);
  EXPECT_EQ(in->verify[0].cli.error_class, ErrorClass::command_failed);
  EXPECT_EQ(in->verify[0].gateway->http_status, 401);
  EXPECT_EQ(in->verify[0].running_terminals[0].name, "konsole x");

  json broken = verify;
  broken[0]["cli"]["errorClass"] = "bogus";
  EXPECT_FALSE(report_inputs_from_json(nullptr, json::array(), broken));
  EXPECT_FALSE(report_inputs_from_json(nullptr, json::array(), json::object()));
}

// ---- saving --------------------------------------------------------------------------------

TEST(SaveDiagnosticReport, RefusesBadPlacesAndWritesNothing) {
  Sandbox box;
  const fs::path home = box.home();
  fs::create_directories(home / ".codex/sub");
  fs::create_directories(home / "docs/folder.md");
  fs::create_directory_symlink(home / ".codex", home / "docs/codex-link");
  fs::create_directory_symlink(home / ".codex/sub", home / "docs/deep-link");
  fs::create_directories(home / "locked");
  ::chmod((home / "locked").c_str(), 0555);

  const std::string outside = "must not be saved inside a tool configuration directory";
  struct Case {
    std::string path;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases{
      {(home / "report.txt").string(), "invalid_input", "report must be saved as .md"},
      {(home / "notes.md.txt").string(), "invalid_input", "report must be saved as .md"},
      {(home / "x.md.bak").string(), "invalid_input", "report must be saved as .md"},
      {"", "invalid_input", "report must be saved as .md"},
      {(home / ".codex/report.md").string(), "invalid_input", outside},
      {(home / ".codex").string() + "/../.codex/sub/report.md", "invalid_input", outside},
      {(home / "docs/codex-link/report.md").string(), "invalid_input", outside},
      // The system follows the link before "..": this lands in ~/.codex, not in docs/.
      {(home / "docs/deep-link/../report.md").string(), "invalid_input", outside},
      {(home / ".cc-switch/r.md").string(), "invalid_input", outside},
      {(home / "docs/folder.md").string(), "invalid_input", "folder"},
      {(home / "docs/bad\nname.md").string(), "invalid_input", "control characters"},
      {(home / "docs/bad\x1bname.md").string(), "invalid_input", "control characters"},
      {(home / "missing-dir/report.md").string(), "io", ""},
  };
  for (const auto& c : cases) {
    auto saved = save_diagnostic_report(c.path, "# r\n", preset(), box.env());
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error().code(), c.code) << c.path;
    EXPECT_NE(saved.error().text.find(c.message), std::string::npos) << c.path << ": " << saved.error().text;
  }
  // A folder the user may not write (root writes through missing write bits, so as another user).
  test::hand_to_ordinary_user(box);
  EXPECT_TRUE(test::as_ordinary_user([&] {
    auto saved = save_diagnostic_report((home / "locked/report.md").string(), "# r\n", preset(), box.env());
    return !saved && saved.error().code() == "io";
  }));
  EXPECT_FALSE(fs::exists(home / "locked/report.md"));
  ::chmod((home / "locked").c_str(), 0755);

  EXPECT_TRUE(fs::is_empty(home / ".codex/sub"));
  std::vector<std::string> in_codex;
  for (const auto& e : fs::recursive_directory_iterator(home / ".codex")) in_codex.push_back(e.path().string());
  EXPECT_EQ(in_codex, std::vector<std::string>{(home / ".codex/sub").string()});
}

TEST(SaveDiagnosticReport, AcceptsUpperCaseExtensionAndNamesBesideTheToolFolders) {
  Sandbox box;
  fs::create_directories(box.home() / ".codex");
  for (const char* name : {"Report.MD", ".codex-report.md", ".codexnotes.md"}) {
    const fs::path path = box.home() / name;
    auto saved = save_diagnostic_report(path.string(), "# r\nBearer sk-abcdefghijkl\n", preset(), box.env());
    ASSERT_TRUE(saved) << name << ": " << saved.error().text;
    EXPECT_EQ(qv::test::read_file(path), "# r\nBearer [REDACTED]\n");
  }
}

TEST(SaveDiagnosticReport, FailedWriteLeavesTheEarlierFileWhole) {
  Sandbox box;
  const fs::path path = box.home() / "report.md";
  ASSERT_TRUE(save_diagnostic_report(path.string(), "# first\n", preset(), box.env()));
  atomic_file_testing::set_fail_before_rename(true);
  auto saved = save_diagnostic_report(path.string(), "# second\n", preset(), box.env());
  atomic_file_testing::set_fail_before_rename(false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code(), "io");
  EXPECT_EQ(qv::test::read_file(path), "# first\n");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(box.home())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}
