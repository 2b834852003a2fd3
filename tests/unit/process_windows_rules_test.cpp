// How the Windows runner finds a program and writes its command line and
// environment, checked on every build.
#include <gtest/gtest.h>

#include "process/windows_rules.hpp"

using namespace qv;
using namespace qv::windows_rules;

namespace {

// The reading side, as CommandLineToArgvW and the C runtime document it: the
// program's name runs to the next quote (or blank when unquoted); in the
// arguments 2n backslashes before a quote are n backslashes and the quote
// opens or closes quoting, 2n+1 are n backslashes and a literal quote, other
// backslashes are literal, and blanks outside quoting separate arguments.
std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out(1);
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) out[0] += line[i];
    ++i;
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) out[0] += line[i];
  }
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return out;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) arg += '"';
        else quoted = !quoted;
        continue;
      }
      arg.append(slashes, '\\');
      if (i == line.size()) break;
      if (!quoted && (line[i] == ' ' || line[i] == '\t')) {
        --i;
        continue;
      }
      arg += line[i];
    }
    out.push_back(arg);
  }
}

EnvVars vars(std::initializer_list<std::pair<const std::string, std::string>> list) {
  return EnvVars(list.begin(), list.end());
}

}  // namespace

TEST(WindowsRules, ArgumentsReadBackUnchanged) {
  struct Case {
    std::string arg;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},  // backslashes are literal unless a quote follows
      {"C:\\Program Files\\node\\", "\"C:\\Program Files\\node\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"new\nline", "\"new\nline\""},
      {"&|<>^%!", "&|<>^%!"},  // nothing special to the C runtime
      {"ünïcödé 中文", "\"ünïcödé 中文\""},
  };
  std::vector<std::string> all;
  for (const auto& c : cases) {
    EXPECT_EQ(quote_argument(c.arg), c.written) << c.arg;
    all.push_back(c.arg);
  }
  std::vector<std::string> expected{"C:\\Program Files\\nodejs\\node.exe"};
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(split_command_line(command_line(expected[0], all)), expected);
}

TEST(WindowsRules, BatchFilesRunUnderCmdWithArgumentsItReadsAsText) {
  const std::string cmd = "C:\\Windows\\System32\\cmd.exe";
  const std::string script = "C:\\Users\\R&D Team\\AppData\\Roaming\\npm\\npm.cmd";
  auto line = batch_command_line(
      cmd, script,
      {"install", "-g", "@openai/codex@latest", "--registry=https://registry.npmmirror.com/",
       "C:\\Program Files (x86)\\tools\\", "", "a|b<c>d&e", "ünï", "x\\y"});
  ASSERT_TRUE(line) << line.error().message();
  EXPECT_EQ(*line,
            "\"C:\\Windows\\System32\\cmd.exe\" /d /v:off /s /c \"\"C:\\Users\\R&D Team\\AppData\\Roaming\\npm\\npm.cmd\" "
            "install -g @openai/codex@latest \"--registry=https://registry.npmmirror.com/\" "
            "\"C:\\Program Files (x86)\\tools\\\\\" \"\" \"a|b<c>d&e\" \"ünï\" x\\y\"");

  // What cmd.exe acts on even inside quotes is refused, and the refusal never
  // repeats the argument (it may be a key).
  for (const std::string bad : {"sk-key%PATH%", "sk-key!PATH!", "sk-key\"&calc", "sk-key^", "sk-key\nx", "sk-key\r"}) {
    auto refused = batch_command_line(cmd, script, {"--ok", bad});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code(), "invalid_input");
    EXPECT_NE(refused.error().message().find("argument 2"), std::string::npos) << refused.error().message();
    EXPECT_EQ(refused.error().message().find("sk-key"), std::string::npos) << refused.error().message();
  }
  EXPECT_EQ(batch_command_line(cmd, "C:\\100%\\npm.cmd", {}).error().code(), "invalid_input");

  struct Name {
    std::string path;
    bool batch;
  };
  for (const auto& [path, batch] : std::vector<Name>{{"a.cmd", true},
                                                     {"C:\\x\\A.BAT", true},
                                                     {"npm.cmd.", true},
                                                     {"npm.cmd . ", true},
                                                     {"node.exe", false},
                                                     {"cmd", false},
                                                     {"a.cmdx", false}})
    EXPECT_EQ(is_batch_file(path), batch) << path;
}

TEST(WindowsRules, BareNamesAreTriedInEachFolderWithEachPathext) {
  struct Case {
    std::string name;
    std::string path_var;
    std::optional<std::string> pathext;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      // A quoted folder may hold ";"; empty entries are skipped.
      {"npm", "C:\\a;\"C:\\b;c\";;D:\\d\\", ".EXE;.Cmd;;",
       {"C:\\a\\npm.exe", "C:\\a\\npm.cmd", "C:\\b;c\\npm.exe", "C:\\b;c\\npm.cmd", "D:\\d\\npm.exe", "D:\\d\\npm.cmd"}},
      {"node", "C:\\a", std::nullopt, {"C:\\a\\node.com", "C:\\a\\node.exe", "C:\\a\\node.bat", "C:\\a\\node.cmd"}},
      {"node", "C:\\a", "", {"C:\\a\\node.com", "C:\\a\\node.exe", "C:\\a\\node.bat", "C:\\a\\node.cmd"}},
      {"npm.cmd", "C:\\a;D:/d/", ".EXE", {"C:\\a\\npm.cmd", "D:/d/npm.cmd"}},  // has its own extension
      {"node", "", std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(program_candidates(c.name, c.path_var, c.pathext), c.candidates) << c.path_var;

  for (const std::string path : {"C:\\nodejs\\node.exe", "./node", "bin/node", "C:node.exe", "\\\\server\\x.exe"})
    EXPECT_TRUE(is_path(path)) << path;
  for (const std::string name : {"node", "npm.cmd", "claude"}) EXPECT_FALSE(is_path(name)) << name;
}

TEST(WindowsRules, EnvironmentNamesIgnoreCase) {
  auto base = vars({{"Path", "C:\\old"}, {"windir", "C:\\Windows"}, {"_X", "1"}, {"b", "2"}, {"A", "3"}});
  EXPECT_EQ(child_environment(&base, vars({{"PATH", "C:\\new"}, {"WINDIR", "D:\\"}})),
            (EnvList{{"A", "3"}, {"b", "2"}, {"PATH", "C:\\new"}, {"WINDIR", "D:\\"}, {"_X", "1"}}));
  // Only names a block can hold: none empty, no "=" but the hidden per-drive ones.
  EXPECT_EQ(child_environment(nullptr, vars({{"", "x"}, {"A=B", "y"}, {"=C:", "C:\\w"}, {"Z", "z"}})),
            (EnvList{{"=C:", "C:\\w"}, {"Z", "z"}}));
  EXPECT_TRUE(child_environment(nullptr, {}).empty());

  Env inherited;
  inherited.vars = {{"Path", "C:\\old"}, {"PathExt", ".EXE"}};
  RunSpec spec = RunSpec::of("node");
  spec.inherited = &inherited;
  EXPECT_EQ(child_variable(spec, "PATH"), "C:\\old");
  EXPECT_EQ(child_variable(spec, "PATHEXT"), ".EXE");
  spec.env["PATH"] = "C:\\new";
  EXPECT_EQ(child_variable(spec, "Path"), "C:\\new");
  spec.clear_env = true;
  EXPECT_EQ(child_variable(spec, "PATHEXT"), std::nullopt);
  EXPECT_EQ(child_variable(spec, "path"), "C:\\new");
}
