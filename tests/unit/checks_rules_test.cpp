// Pure rules of the checks: versions, statuses, records, masking, start-up file forms.
#include <gtest/gtest.h>

#include "checks/checks.hpp"

using namespace qv;

// Words before the number and a leading "v" are skipped, and missing parts count as zero: "14.5"
// gives 14.5.0 and "v18" gives 18.0.0. Pre-release and build text is kept.
TEST(CheckVersion, ParsesVersionsOutOfText) {
  const std::pair<const char*, const char*> cases[] = {
      {"v22.11.0", "22.11.0"},        {"codex-cli 0.58.0", "0.58.0"}, {"2.0.14 (Claude Code)", "2.0.14"},
      {"14.5", "14.5.0"},             {"v18", "18.0.0"},              {"1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"node v20.0.0-nightly", "20.0.0-nightly"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = parse_version(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->to_string(), expected);
  }
  for (const char* bad : {"", "lts", "v", "1.2.3.4", "version 1..2"}) EXPECT_FALSE(parse_version(bad)) << bad;
}

// A pre-release comes before its release. Its numeric parts compare as numbers, so beta.2 is below
// beta.11 although text order would reverse them, and a number ranks below a word, so alpha.1 is
// below alpha.beta.
TEST(CheckVersion, OrderingFollowsSemanticVersioning) {
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",            "1.2.0",         "10.0.0"};
  // Only neighbours are compared, so the list must stay in ascending order; its eleven entries
  // give ten comparisons.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_TRUE(*parse_version(ascending[i]) < *parse_version(ascending[i + 1]))
        << ascending[i] << " < " << ascending[i + 1];
  // Build text after "+" has no part in the order, so the two are equal and not merely unordered.
  EXPECT_EQ(compare_versions(*parse_version("1.0.0+build"), *parse_version("1.0.0")), std::strong_ordering::equal);
  EXPECT_TRUE(*parse_version("v16.20.2") < *parse_version("18.0.0"));
}

// fail outranks warn and warn outranks pass. Skipped checks count only when there is nothing else,
// so an empty list is skipped as well.
TEST(CheckStatus, OverallIsTheWorstNonSkipped) {
  using S = CheckStatus;
  EXPECT_EQ(overall_status({S::skipped, S::skipped}), S::skipped);
  EXPECT_EQ(overall_status({}), S::skipped);
  EXPECT_EQ(overall_status({S::skipped, S::pass, S::skipped, S::warn}), S::warn);
  EXPECT_EQ(overall_status({S::fail, S::warn, S::pass}), S::fail);
  EXPECT_EQ(overall_status({S::pass}), S::pass);
}

TEST(CheckRecords, WriteAndReadBackExactly) {
  CheckResult r = new_result(CheckStatus::fail, "tool.not_on_path");
  r.id = "codex";
  // Given as tool, dir, path; the JSON below must start with "dir".
  r.params = {{"tool", "Codex CLI"}, {"dir", "/x/bin"}, {"path", "/x/bin/codex"}};
  r.details = {"line"};
  // The order matters to the checks below: index 2 is the Rerun, which has no fields and so is
  // written as its kind alone, and index 0 is the fix that gets replaced by an unknown kind.
  r.fixes = {fix::RepairPath{"/x/bin"}, fix::Instructions{"checks:tool.instructions.not_on_path", r.params},
             fix::Rerun{}, fix::OpenUrl{"https://n/", "node_download"}, fix::GoToStep{"install"},
             fix::Install{"claude-code"}, fix::CleanEnvVars{{"A_API_KEY"}}, fix::OpenSystemUri{"ms_store_codex_app"}};
  r.duration_ms = 42;
  json j = to_json(r);
  EXPECT_EQ(j["fixes"][2], (json{{"kind", "rerun"}}));
  EXPECT_EQ(j["params"].begin().key(), "dir");  // keys sorted
  auto back = check_result_from_json(j);
  ASSERT_TRUE(back) << back.error().message();
  // Comparing the JSON of both records shows any written field that was dropped or changed on the
  // way back.
  EXPECT_EQ(to_json(*back), j);

  json no_duration = j;
  // The duration is required on reading: the record is refused with an error that names the field,
  // not filled in with a zero.
  no_duration.erase("durationMs");
  auto refused = check_result_from_json(no_duration);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "serde");
  EXPECT_NE(refused.error().message().find("durationMs"), std::string::npos);

  json bad_fix = j;
  // One unknown fix refuses the whole record; it is not left out of the list.
  bad_fix["fixes"][0] = {{"kind", "format_disk"}};
  EXPECT_FALSE(check_result_from_json(bad_fix));
  json bad_status = j;
  bad_status["status"] = "great";
  EXPECT_FALSE(check_result_from_json(bad_status));
}

TEST(CheckRecords, SnapshotRoundTrip) {
  EnvSnapshot s;
  s.os.platform = "linux";
  s.os.arch = "x86_64";
  s.tools.push_back({"codex", true, "0.58.0", "/b/codex", true, std::nullopt});
  s.env_vars.push_back({"OPENAI_API_KEY", false, std::nullopt, {{"shell_rc", "~/.zshrc:12"}}});
  s.checks.push_back(new_result(CheckStatus::pass, "os.ok"));
  s.checks[0].id = "os";
  s.overall = CheckStatus::pass;
  s.generated_at = rfc3339_now();
  json j = to_json(s);
  auto back = env_snapshot_from_json(j);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(to_json(*back), j);
  // The snapshot's keys keep the order they are written in, unlike params, which come out sorted.
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "tools", "envVars", "checks", "overall", "generatedAt"}));
  // The sample fixes the shape of the time: three digits of milliseconds and the offset written as
  // +00:00, not Z, 29 characters in all.
  EXPECT_EQ(s.generated_at.size(), std::string("2026-12-15T02:03:04.567+00:00").size());
  EXPECT_EQ(s.generated_at.substr(s.generated_at.size() - 6), "+00:00");
}

// Spaces around the value are dropped first. Up to eight characters become one star each; a longer
// value keeps its first three and last four around four stars, so "abcdefghi" shows as abc****fghi
// and the stars no longer tell the length.
TEST(EnvVarRules, MaskingAndConflictingNames) {
  EXPECT_EQ(mask_value(""), "");
  EXPECT_EQ(mask_value("  abcdef  "), "******");
  EXPECT_EQ(mask_value("abcdefgh"), "********");
  EXPECT_EQ(mask_value("abcdefghi"), "abc****fghi");
  EXPECT_EQ(mask_value("sk-0123456789ab1234"), "sk-****1234");
  // Lengths count characters, not bytes: these are ten characters of three bytes each, and a cut
  // after three bytes would keep only the first one.
  EXPECT_EQ(mask_value("密钥密钥密钥密钥密钥"), "密钥密****密钥密钥");
  // No-break and other Unicode spaces around a pasted value are not part of it.
  EXPECT_EQ(mask_value("abcdefgh\u00A0"), "********");
  EXPECT_EQ(mask_value("\u3000abcdefgh\u2003\u00A0"), "********");

  // Case and the spaces around a name make no difference here.
  for (const char* yes : {"OPENAI_API_KEY", "openai_base_url", " ANTHROPIC_AUTH_TOKEN ", "OPENAI_API_BASE"})
    EXPECT_TRUE(is_conflicting_name(yes)) << yes;
  for (const char* no : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "API_KEY_FILE"})
    EXPECT_FALSE(is_conflicting_name(no)) << no;
}

TEST(EnvVarRules, StartupFileForms) {
  // The scanner looks for the names it is given, so HTTPS_PROXY is found here although
  // is_conflicting_name says no to it.
  const std::vector<std::string> names = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "ANTHROPIC_BASE_URL", "HTTPS_PROXY"};
  struct Case {
    const char* line;
    std::vector<std::string> found;
  };
  // An export line is searched through all its words, so A=1 is passed over and OPENAI_BASE_URL
  // found, while a line of bare assignments reports its first name only. "set" counts only with -x
  // or -gx, and $env: only when it is assigned, not compared. Unlike is_conflicting_name, the scan
  // minds case: openai_api_key is not found.
  const Case cases[] = {
      {"export OPENAI_API_KEY=sk-x", {"OPENAI_API_KEY"}},
      {"  # export OPENAI_BASE_URL=https://x", {}},
      {"export A=1 OPENAI_BASE_URL=https://x", {"OPENAI_BASE_URL"}},
      {"OPENAI_API_KEY=abc OPENAI_BASE_URL=x some-command", {"OPENAI_API_KEY"}},
      {"setenv ANTHROPIC_BASE_URL https://x", {"ANTHROPIC_BASE_URL"}},
      {"set -gx ANTHROPIC_BASE_URL https://x", {"ANTHROPIC_BASE_URL"}},
      {"set -x HTTPS_PROXY http://p", {"HTTPS_PROXY"}},
      {"set ANTHROPIC_BASE_URL https://x", {}},
      {"$env:OPENAI_API_KEY = 'sk-x'", {"OPENAI_API_KEY"}},
      {"if ($env:OPENAI_API_KEY == 'x') {}", {}},
      {"[Environment]::SetEnvironmentVariable(\"OPENAI_BASE_URL\", \"x\", \"User\")", {"OPENAI_BASE_URL"}},
      {"openai_api_key=x", {}},
      {"export PATH=$PATH:/x", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& a : scan_startup_text(c.line, names)) got.push_back(a.name);
    EXPECT_EQ(got, c.found) << c.line;
  }
  auto lines = scan_startup_text("\r\n\r\nexport HTTPS_PROXY=x\r\n", names);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line_number, 3u);
  EXPECT_EQ(lines[0].line, "export HTTPS_PROXY=x");
}
