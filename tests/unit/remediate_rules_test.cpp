// The text rules of the repairs: start-up file choice, the PATH line, PATH
// membership, reading assigned values, commenting a line out, cleanable names.
#include <gtest/gtest.h>

#include "process/runner.hpp"
#include "remediate/remediate.hpp"

using namespace qv;

namespace {

// Literal inputs go to the text rules behind the repairs, and each whole result is compared, so
// one changed quote, blank or line ending fails a test. The inputs sit mostly in tables, one row
// per rule or exception. Platform, shell, PATH text and configuration are passed in as values, so
// rules for other systems run on any build machine. This helper serves the start-up file test:
// with no shell given, SHELL is left out of the variables, which keeps "unset" apart from "set but
// empty".
Env env_with_shell(std::optional<std::string> shell) {
  Env env;
  env.home = "/home/ana";
  if (shell) env.vars["SHELL"] = *shell;
  return env;
}

}  // namespace

// The last part of the shell's path picks the file, after blanks around it are trimmed. An unset
// or empty SHELL counts as zsh, and an unlisted shell such as dash falls back to .profile. For
// bash the platform matters too: .bash_profile on macOS, .bashrc on Linux and on an unknown
// platform.
TEST(RemediateRules, StartupFileFollowsTheShell) {
  struct Case {
    Platform platform;
    std::optional<std::string> shell;
    std::string file;
  };
  const Case cases[] = {
      {Platform::macos, std::nullopt, "/home/ana/.zshrc"},
      {Platform::linux, "", "/home/ana/.zshrc"},
      {Platform::linux, "/bin/zsh", "/home/ana/.zshrc"},
      {Platform::macos, "/bin/bash", "/home/ana/.bash_profile"},
      {Platform::linux, " /usr/bin/bash ", "/home/ana/.bashrc"},
      {Platform::macos, "/opt/homebrew/bin/fish", "/home/ana/.config/fish/config.fish"},
      {Platform::linux, "/bin/dash", "/home/ana/.profile"},
      {Platform::unknown, "bash", "/home/ana/.bashrc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(startup_file_for_shell(c.platform, env_with_shell(c.shell)), c.file) << c.shell.value_or("<unset>");
}

// The kind of line follows the start-up file's name: config.fish gets fish_add_path, other files
// get an export. The export puts the new folder before $PATH, so its programs are found ahead of
// older copies.
TEST(RemediateRules, AppendedLineQuotesTheDirectory) {
  EXPECT_EQ(path_line("/h/.zshrc", "/opt/node/bin"),
            "export PATH=\"/opt/node/bin:$PATH\"  # added by Quillmarsh Vidodivazu");
  EXPECT_EQ(path_line("/h/.config/fish/config.fish", "/opt/node/bin"),
            "fish_add_path \"/opt/node/bin\"  # added by Quillmarsh Vidodivazu");
  EXPECT_EQ(path_line("/h/.bashrc", "/opt/a\"b"), "export PATH=\"/opt/a\\\"b:$PATH\"  # added by Quillmarsh Vidodivazu");
  // Characters a shell would still expand inside double quotes stay literal.
  EXPECT_EQ(path_line("/h/.bashrc", "/opt/$(x)`y`"),
            "export PATH=\"/opt/\\$(x)\\`y\\`:$PATH\"  # added by Quillmarsh Vidodivazu");
  // Fish expands $ inside double quotes but has no backtick substitution, so here only the dollar
  // sign gains a backslash, while the export form above escapes both.
  EXPECT_EQ(path_line("/h/config.fish", "/opt/$x`y`"), "fish_add_path \"/opt/\\$x`y`\"  # added by Quillmarsh Vidodivazu");
  // A backslash is escaped too, or "\$(id)" would become "\" and a running "$(id)".
  EXPECT_EQ(path_line("/h/.bashrc", "/opt/a\\$(id)"),
            "export PATH=\"/opt/a\\\\\\$(id):$PATH\"  # added by Quillmarsh Vidodivazu");
  // The folder is /opt/a\$x. Its backslash is doubled and its dollar sign gets one more, so three
  // backslashes stand before $x in the line.
  EXPECT_EQ(path_line("/h/config.fish", "/opt/a\\$x"), "fish_add_path \"/opt/a\\\\\\$x\"  # added by Quillmarsh Vidodivazu");
  // tests/it/remediate_test.cpp has the same lines run by a real shell.
}

TEST(RemediateRules, PathMembershipNormalisesEntries) {
  struct Case {
    Platform platform;
    std::string path;
    std::string dir;
    bool present;
  };
  const Case cases[] = {
      {Platform::linux, "/usr/bin:/opt/node/bin", "/opt/node/bin/", true},
      {Platform::linux, "/usr/bin:/opt/node/bin//", "/opt/node/bin", true},
      {Platform::macos, "/usr/bin:\"/opt/node/bin\"", " /opt/node/bin ", true},
      {Platform::macos, "/usr/bin:/Opt/Node/bin", "/opt/node/bin", false},
      {Platform::linux, "/opt/node/binx", "/opt/node/bin", false},
      {Platform::windows, "C:\\Windows;C:\\Program Files\\nodejs\\", "c:/program files/NODEJS", true},
      {Platform::windows, "C:\\Windows:C:\\nodejs", "C:\\nodejs", false},  // ":" does not separate there
      {Platform::linux, "/a::/b", "/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_list_contains(c.platform, c.path, c.dir), c.present) << c.path << " / " << c.dir;
}

TEST(RemediateRules, AssignedValueOfEachForm) {
  struct Case {
    std::string line;
    std::string name;
    std::optional<std::string> value;
  };
  // An empty value and no value differ: "OPENAI_API_KEY= " assigns "", while a line that merely
  // mentions the name gives nullopt. After export a later assignment on the same line is found
  // too, unlike the A=1 prefix of a command.
  const Case cases[] = {
      {"export OPENAI_API_KEY=\"sk-abc def\"", "OPENAI_API_KEY", "sk-abc def"},
      {"  export A=1 OPENAI_BASE_URL='https://x/v1' # note", "OPENAI_BASE_URL", "https://x/v1"},
      {"OPENAI_BASE_URL=https://x/v1; export OPENAI_BASE_URL", "OPENAI_BASE_URL", "https://x/v1"},
      {"OPENAI_API_KEY= ", "OPENAI_API_KEY", ""},
      {"setenv ANTHROPIC_BASE_URL https://a/", "ANTHROPIC_BASE_URL", "https://a/"},
      {"set -gx ANTHROPIC_AUTH_TOKEN \"tok en\"", "ANTHROPIC_AUTH_TOKEN", "tok en"},
      {"$env:OPENAI_API_KEY = \"sk-ps\"", "OPENAI_API_KEY", "sk-ps"},
      {"[Environment]::SetEnvironmentVariable('OPENAI_API_KEY', 'sk-net', 'User')", "OPENAI_API_KEY", "sk-net"},
      {"A=1 OPENAI_API_KEY=2 cmd", "OPENAI_API_KEY", std::nullopt},  // only the first assignment counts
      {"echo OPENAI_API_KEY", "OPENAI_API_KEY", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(assigned_value(c.line, c.name), c.value) << c.line;
}

// Lines are counted from 1, and the result is the whole text with the prefix put in front of the
// chosen line. CRLF, LF and a last line without an ending stay as they were, so a file with mixed
// endings is not rewritten.
TEST(RemediateRules, CommentingOutKeepsEveryLineEnding) {
  const std::string prefix = "# removed by Quillmarsh Vidodivazu: ";
  EXPECT_EQ(comment_out_line("a\r\nexport K=1\r\nb\n", 2), "a\r\n" + prefix + "export K=1\r\nb\n");
  EXPECT_EQ(comment_out_line("a\nexport K=1", 2), "a\n" + prefix + "export K=1");
  EXPECT_EQ(comment_out_line("export K=1\n", 1), prefix + "export K=1\n");
  EXPECT_EQ(comment_out_line("a\n\nexport K=1\n", 3), "a\n\n" + prefix + "export K=1\n");
  EXPECT_EQ(comment_out_line("a\nb\n", 3), std::nullopt);
  EXPECT_EQ(comment_out_line("a\nb\n", 0), std::nullopt);
  EXPECT_EQ(comment_out_line("", 1), std::nullopt);
}

// A name must pass two tests: it is listed in the configuration, and it is of a kind that can
// conflict. Blanks and letter case are ignored in the comparison.
TEST(RemediateRules, OnlyConfiguredConflictingNamesAreCleanable) {
  AppConfig config;
  // NO_PROXY and MY_TOKEN are listed on purpose, so their refusal below comes from the name rule
  // and not from a missing entry.
  config.env_vars_to_inspect = {"OPENAI_API_KEY", "ANTHROPIC_BASE_URL", "HTTP_PROXY", "NO_PROXY", "MY_TOKEN"};
  EXPECT_TRUE(is_cleanable_name("OPENAI_API_KEY", config));
  EXPECT_TRUE(is_cleanable_name(" openai_api_key ", config));
  EXPECT_TRUE(is_cleanable_name("ANTHROPIC_BASE_URL", config));
  EXPECT_TRUE(is_cleanable_name("http_proxy", config));   // asked for when it points to a dead proxy
  EXPECT_FALSE(is_cleanable_name("NO_PROXY", config));    // inspected, but never cleaned
  EXPECT_FALSE(is_cleanable_name("MY_TOKEN", config));    // no conflicting suffix
  EXPECT_FALSE(is_cleanable_name("OTHER_API_KEY", config));  // not configured
  EXPECT_FALSE(is_cleanable_name("PATH", config));
  EXPECT_FALSE(is_cleanable_name("  ", config));
}
