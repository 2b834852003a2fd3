// The terminal rule of every platform, from the programs a machine has, and the mail link to
// the support address.
#include <gtest/gtest.h>

#include <set>

#include "platform/opener.hpp"
#include "platform/terminal_launch.hpp"

using namespace qv;

namespace {

// The terminal rule gets its facts about the machine as values: a lookup for programs and the
// user's shell. This helper builds them from a set of program names, so each platform's choice can
// be checked on any machine and no terminal is opened. terminal_command turns them, with a folder
// and a tool command, into a program, its arguments and a working folder, or into an error with a
// code and a message. The mail link is tested the same way, as text in and text or error out.
TerminalFacts facts_with(std::set<std::string> programs, std::string shell = "/bin/bash") {
  TerminalFacts facts;
  // The set is captured by value because the lookup outlives this function's parameter.
  facts.find = [programs](const std::string& name) -> std::optional<std::string> {
    if (!programs.count(name)) return std::nullopt;
    return name == "wt.exe" ? "C:\\Users\\ana\\AppData\\Local\\Microsoft\\WindowsApps\\wt.exe" : "/usr/bin/" + name;
  };
  facts.shell = std::move(shell);
  return facts;
}

using Args = std::vector<std::string>;

}  // namespace

TEST(TerminalRule, EachPlatformPicksItsTerminalAndPassesTheFolderAsOneArgument) {
  // The blank, the semicolon and the $(...) would each show up if the folder were ever pasted into
  // shell text instead of being passed as one argument.
  const std::string dir = "/home/ana/my project; $(touch pwned)";
  // After the tool ends, the shell replaces itself with a login shell, so the window stays open.
  const std::string run = "codex; exec /bin/bash -l";
  struct Case {
    Platform platform;
    std::set<std::string> programs;
    std::string terminal, program;
    Args args;
    bool starts_tool;
  };
  // Terminals that get no folder option here, such as xterm, rely on the working folder alone.
  // Windows Terminal splits its command line at semicolons, so the one in the folder gets a
  // backslash. cmd.exe is used even when the lookup finds nothing. On macOS only the folder is
  // opened, which is why starts_tool is false there.
  const Case cases[] = {
      // The desktop's default terminal comes first when it is there.
      {Platform::linux, {"x-terminal-emulator", "gnome-terminal", "xterm"}, "x-terminal-emulator",
       "/usr/bin/x-terminal-emulator", {"-e", "/bin/bash", "-l", "-c", run}, true},
      {Platform::linux, {"gnome-terminal", "konsole", "xterm"}, "gnome-terminal", "/usr/bin/gnome-terminal",
       {"--working-directory=" + dir, "--", "/bin/bash", "-l", "-c", run}, true},
      {Platform::linux, {"konsole", "xterm"}, "konsole", "/usr/bin/konsole",
       {"--workdir", dir, "-e", "/bin/bash", "-l", "-c", run}, true},
      {Platform::linux, {"xterm"}, "xterm", "/usr/bin/xterm", {"-e", "/bin/bash", "-l", "-c", run}, true},
      {Platform::windows, {"wt.exe", "cmd.exe"}, "wt.exe",
       "C:\\Users\\ana\\AppData\\Local\\Microsoft\\WindowsApps\\wt.exe",
       {"-d", "/home/ana/my project\\; $(touch pwned)", "cmd.exe", "/k", "codex"}, true},
      {Platform::windows, {}, "cmd.exe", "cmd.exe", {"/k", "codex"}, true},
      {Platform::macos, {}, "open", "/usr/bin/open", {"-a", "Terminal", dir}, false},
  };
  for (const auto& c : cases) {
    auto command = terminal_command(c.platform, facts_with(c.programs), dir, "codex");
    ASSERT_TRUE(command) << c.terminal << ": " << command.error().message();
    EXPECT_EQ(command->terminal, c.terminal);
    EXPECT_EQ(command->program, c.program);
    EXPECT_EQ(command->args, c.args) << c.terminal;
    // The working folder stays unescaped, also for Windows Terminal, whose -d argument carries the
    // escaped form.
    EXPECT_EQ(command->cwd, dir) << c.terminal;
    EXPECT_EQ(command->starts_tool, c.starts_tool) << c.terminal;
  }
}

TEST(TerminalRule, RefusalsSayWhy) {
  struct Case {
    Platform platform;
    std::set<std::string> programs;
    std::string tool_command;
    std::string code, message_part;
  };
  // Command text is refused when blank, when it holds a control character such as a newline, or on
  // Windows when it holds a character cmd.exe would act on, such as &. The unknown platform is
  // refused although xterm is present.
  const Case cases[] = {
      {Platform::linux, {}, "codex", "unsupported", "no terminal program was found"},
      {Platform::linux, {"xterm"}, " ", "invalid_input", "the tool's command is empty"},
      {Platform::linux, {"xterm"}, "codex\n", "invalid_input", "the tool's command is empty or holds a control"},
      {Platform::windows, {"wt.exe"}, "codex & calc", "invalid_input", "the tool's command holds a character cmd.exe"},
      {Platform::unknown, {"xterm"}, "codex", "unsupported", "opening a terminal is not supported"},
  };
  for (const auto& c : cases) {
    auto command = terminal_command(c.platform, facts_with(c.programs), "/home/ana", c.tool_command);
    ASSERT_FALSE(command) << c.message_part;
    EXPECT_EQ(command.error().code(), c.code) << c.message_part;
    EXPECT_NE(command.error().message().find(c.message_part), std::string::npos) << command.error().message();
  }
}

TEST(TerminalRule, TheShellTextQuotesWhatNeedsIt) {
  EXPECT_EQ(tool_then_shell("/bin/bash", "codex"), "codex; exec /bin/bash -l");
  EXPECT_EQ(tool_then_shell("/opt/my shell/fish", "claude"), "claude; exec '/opt/my shell/fish' -l");
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote is
  // added and the quoting opens again: it's becomes 'it'\''s'.
  EXPECT_EQ(tool_then_shell("/bin/sh", "it's"), "'it'\\''s'; exec /bin/sh -l");
  // Only semicolons change; the backslash that was already in the path is not doubled.
  EXPECT_EQ(windows_terminal_dir("C:\\a;b;c"), "C:\\a\\;b\\;c");
}

TEST(SupportMail, TheLinkCarriesOnlyThePresetAddressWithAnEncodedDraft) {
  auto link = support_mail_link("it.help+desk@corp-mail.example.com", "Setup report",
                                "Hello & bye=1\nline two?\r\npath: /home/ana/r.md");
  ASSERT_TRUE(link) << link.error().message();
  // A bare \n and a \r\n both become one %0D%0A. The & and = of the draft are encoded, or they
  // would start new fields of the link.
  EXPECT_EQ(*link,
            "mailto:it.help+desk@corp-mail.example.com?subject=Setup%20report"
            "&body=Hello%20%26%20bye%3D1%0D%0Aline%20two%3F%0D%0Apath%3A%20%2Fhome%2Fana%2Fr.md");

  // A key in the draft is masked before it leaves.
  auto keyed = support_mail_link("it@corp.example", "s", "key sk-" + std::string(40, 'a'));
  ASSERT_TRUE(keyed);
  // Sixteen of the forty letters are searched for, so a mask that keeps a few characters passes
  // while a key left whole does not.
  EXPECT_EQ(keyed->find("aaaaaaaaaaaaaaaa"), std::string::npos) << *keyed;

  // A long body is cut on a character, never inside one.
  auto long_body = support_mail_link("it@corp.example", "s", std::string(kMaxMailBodyBytes - 1, 'a') + "\xe4\xb8\xad");
  // The body is one byte short of the limit before a three-byte character. Cutting at the limit
  // would keep only its first byte, so the whole character goes and the text ends in "a".
  ASSERT_TRUE(long_body);
  EXPECT_TRUE(long_body->ends_with("aaa")) << long_body->substr(long_body->size() - 20);

  // One @ with a name before it and a dotted domain after it are required. Characters that could
  // add a recipient or a header (?, comma, newline) are refused, and so is %, because %40 would
  // decode to a second @.
  for (const char* bad : {"", "it", "it@corp", "@corp.example", "it@corp.", "it@@corp.example", "i t@corp.example",
                          "it@corp.example?cc=x@evil.example", "it@corp.example,x@evil.example",
                          "it@corp.example\nBcc: x@evil.example", "it%40corp@corp.example"}) {
    auto refused = support_mail_link(bad, "s", "b");
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code(), "invalid_input") << bad;
  }
}
