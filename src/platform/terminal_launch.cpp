/*
 * Works out how to open a terminal in a folder with a tool running in it, without starting
 * anything itself. plan_terminal_launch checks the tool name, resolves the folder through
 * launch_folder and lets terminal_command choose the program and its arguments for the platform.
 * It adds a quoted one-line form for display, while the arguments stay a separate list. The last
 * two functions turn a plan into JSON and back.
 */
#include "platform/terminal_launch.hpp"

#include <cctype>
#include <filesystem>

#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// control characters. Tabs and newlines are refused.
bool has_control_character(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// POSIX quoting, only where a word needs it.
std::string shell_word(const std::string& word) {
  // An empty word is not plain; it becomes '' so that it is not lost as an argument.
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._/-+,:@%=").find(c) != std::string_view::npos);
  if (plain) return word;
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// How Windows shows an argument: in double quotes when it has spaces.
std::string windows_word(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t") == std::string::npos) return word;
  return "\"" + word + "\"";
}

// For showing only; the argument list in the plan is not built from this text.
std::string display_of(Platform platform, const TerminalCommand& command) {
  auto word = [&](const std::string& w) { return platform == Platform::windows ? windows_word(w) : shell_word(w); };
  std::string out = word(command.program);
  for (const auto& a : command.args) out += " " + word(a);
  return out;
}

// cmd.exe reads these in its /k text, so a tool command holding one could run something else.
bool cmd_safe(std::string_view text) { return text.find_first_of("&|<>^%\"()") == std::string_view::npos; }

}  // namespace

// The command is quoted as one word: "/opt/my tools/codex" with /bin/bash gives '/opt/my
// tools/codex'; exec /bin/bash -l. The ";" goes on whatever the tool's exit code, and exec puts a
// login shell in its place, so the window stays usable after the tool ends.
std::string tool_then_shell(const std::string& shell, const std::string& tool_command) {
  return shell_word(tool_command) + "; exec " + shell_word(shell) + " -l";
}

// Windows Terminal splits its command line at ";", so each one in a folder name gets a backslash:
// "C:\a;b" becomes "C:\a\;b".
std::string windows_terminal_dir(const std::string& dir) {
  std::string out;
  for (char c : dir) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out;
}

Result<TerminalCommand> terminal_command(Platform platform, const TerminalFacts& facts, const std::string& dir,
                                         const std::string& tool_command) {
  if (trim(tool_command).empty() || has_control_character(tool_command))
    return AppError::invalid_input("the tool's command is empty or holds a control character");
  // facts.find may be unset; then nothing is found, which is an error on Linux and leads to plain
  // cmd.exe on Windows.
  auto find = [&](const std::string& name) { return facts.find ? facts.find(name) : std::nullopt; };
  TerminalCommand out;
  out.cwd = dir;
  switch (platform) {
    case Platform::linux: {
      const std::vector<std::string> run = {facts.shell, "-l", "-c", tool_then_shell(facts.shell, tool_command)};
      // The order of kLinuxTerminals is the order of preference, and the first one found is used.
      for (std::string_view name : kLinuxTerminals) {
        auto found = find(std::string(name));
        if (!found) continue;
        out.terminal = std::string(name);
        out.program = *found;
        // Each names the folder its own way; all of them also start in it.
        if (name == "gnome-terminal") out.args = {"--working-directory=" + dir, "--"};
        else if (name == "konsole") out.args = {"--workdir", dir, "-e"};
        else out.args = {"-e"};
        // The shell and its options follow as separate arguments, so only the text after -c needs
        // quoting.
        out.args.insert(out.args.end(), run.begin(), run.end());
        return out;
      }
      return AppError::unsupported("no terminal program was found (x-terminal-emulator, gnome-terminal, konsole, xterm)");
    }
    case Platform::windows: {
      // Checked before the choice of terminal because both branches hand the text to cmd.exe /k.
      if (!cmd_safe(tool_command))
        return AppError::invalid_input("the tool's command holds a character cmd.exe would read: " + redact(tool_command));
      if (auto wt = find("wt.exe")) {
        out.terminal = "wt.exe";
        out.program = *wt;
        out.args = {"-d", windows_terminal_dir(dir), "cmd.exe", "/k", tool_command};
      } else {
        out.terminal = "cmd.exe";
        out.program = find("cmd.exe").value_or("cmd.exe");
        out.args = {"/k", tool_command};
      }
      return out;
    }
    case Platform::macos:
      // Terminal.app takes a folder from `open`, but no command to run in it.
      out.terminal = "open";
      out.program = "/usr/bin/open";
      out.args = {"-a", "Terminal", dir};
      // The folder opens but tool_command appears nowhere in the arguments, and this flag tells
      // the caller so.
      out.starts_tool = false;
      return out;
    case Platform::unknown:
      break;
  }
  return AppError::unsupported("opening a terminal is not supported on this platform");
}

// Returns the real path of an existing directory, with symbolic links and ".." resolved. "~" is
// expanded before the test for a full path, so it is accepted, while a relative path is refused
// instead of being resolved against this process's current folder.
Result<std::string> launch_folder(const std::string& dir, const Env& env) {
  const std::string text = trim(dir);
  if (text.empty()) return AppError::invalid_input("choose a folder");
  if (has_control_character(text)) return AppError::invalid_input("the folder name holds a control character");
  const fs::path path = path_from_utf8(expand_home(text, env.home));
  if (!path.is_absolute()) return AppError::invalid_input("the folder must be a full path: " + redact(text));
  std::error_code ec;
  // The error_code forms report a missing or unreadable path through ec instead of throwing.
  fs::path resolved = fs::canonical(path, ec);
  if (ec || !fs::is_directory(resolved, ec)) return AppError::invalid_input("no such folder: " + redact(text));
  return path_to_utf8(resolved);
}

Result<TerminalLaunchPlan> plan_terminal_launch(Platform platform, const TerminalFacts& facts, const Env& env,
                                                const std::string& tool, const std::string& tool_command,
                                                const std::string& dir) {
  if (tool != "codex" && tool != "claude-code") return AppError::invalid_input("unknown tool " + redact(tool));
  QV_TRY(folder, launch_folder(dir, env));
  QV_TRY(command, terminal_command(platform, facts, *folder, tool_command));
  TerminalLaunchPlan plan;
  plan.tool = tool;
  // The resolved folder is stored, not the text passed in, so the plan matches the folder used in
  // the arguments.
  plan.dir = *folder;
  plan.terminal = command->terminal;
  plan.program = command->program;
  plan.args = command->args;
  plan.display_command = display_of(platform, *command);
  plan.starts_tool = command->starts_tool;
  return plan;
}

// The keys must stay the same as those terminal_launch_plan_from_json reads, or a written plan
// cannot be read back.
json to_json(const TerminalLaunchPlan& plan) {
  json out;
  out["tool"] = plan.tool;
  out["dir"] = plan.dir;
  out["terminal"] = plan.terminal;
  out["program"] = plan.program;
  out["args"] = plan.args;
  out["displayCommand"] = plan.display_command;
  out["startsTool"] = plan.starts_tool;
  return out;
}

Result<TerminalLaunchPlan> terminal_launch_plan_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    TerminalLaunchPlan plan;
    plan.tool = jr::req_str(o, "", "tool");
    plan.dir = jr::req_str(o, "", "dir");
    plan.terminal = jr::req_str(o, "", "terminal");
    plan.program = jr::req_str(o, "", "program");
    plan.args = jr::req_str_list(o, "", "args");
    plan.display_command = jr::req_str(o, "", "displayCommand");
    plan.starts_tool = jr::req_bool(o, "", "startsTool");
    return plan;
  });
}

}  // namespace qv
