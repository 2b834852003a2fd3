#pragma once
// Opening a terminal window in a folder the user chose, with Codex CLI or Claude Code started
// in it. Which terminal and how it is told to run the tool is a rule of the platform, taken as
// a value so that every platform's rule is tested on this one. The folder always travels as
// one argument or as the working directory, never inside text a shell reads.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv {

// The Linux terminals tried, in this order: Debian's alternative that names the desktop's
// default terminal first, then the two big desktops' own, then the one every X server has.
inline constexpr std::array<std::string_view, 4> kLinuxTerminals = {"x-terminal-emulator", "gnome-terminal",
                                                                    "konsole", "xterm"};

// What the rule needs to know about the machine.
struct TerminalFacts {
  // The full path of a program found by name on the PATH the terminal is started from.
  std::function<std::optional<std::string>(const std::string&)> find;
  // The user's login shell (Linux): the tool runs in it, so it sees the PATH a new terminal has.
  std::string shell = "/bin/sh";
};

struct TerminalCommand {
  std::string terminal;            // the name the rule chose: "gnome-terminal", "wt.exe", "cmd.exe", "open"
  std::string program;             // what is started (a full path where one was found)
  std::vector<std::string> args;   // passed as they are, one argument each
  std::string cwd;                 // the terminal is started in the chosen folder
  // False where the platform's terminal cannot be told to run a command (Terminal.app opened
  // with `open`): the user types the tool's command there.
  bool starts_tool = true;
};

// `dir` is the folder (absolute), `tool_command` the tool's command as the preset names it.
// Linux: the first of kLinuxTerminals found, running the login shell with the tool and then an
// interactive login shell, so the window stays open when the tool ends. Windows: Windows
// Terminal (`wt.exe -d <dir> cmd.exe /k <tool>`) when present, else `cmd.exe /k <tool>`. macOS:
// Terminal.app through `open -a Terminal <dir>`. Fails with unsupported when nothing fits.
Result<TerminalCommand> terminal_command(Platform platform, const TerminalFacts& facts, const std::string& dir,
                                         const std::string& tool_command);

// The text the login shell runs: the tool, then the shell itself as a login shell.
std::string tool_then_shell(const std::string& shell, const std::string& tool_command);

// Windows Terminal reads ";" in its arguments as the start of another command: escaped.
std::string windows_terminal_dir(const std::string& dir);

// What the done page shows before anything runs, and what the start command accepts back.
struct TerminalLaunchPlan {
  std::string tool;  // "codex" or "claude-code"
  std::string dir;   // the folder, absolute and resolved
  std::string terminal;
  std::string program;
  std::vector<std::string> args;
  std::string display_command;  // how the command line is shown; never run
  bool starts_tool = true;
  bool operator==(const TerminalLaunchPlan&) const = default;
};
json to_json(const TerminalLaunchPlan& plan);
// Strict: every member required, each of its type.
Result<TerminalLaunchPlan> terminal_launch_plan_from_json(const json& value);

// The folder as the plan names it: "~" expanded, absolute, symbolic links resolved; refused
// when it is not an existing folder, is relative, or holds a control character.
Result<std::string> launch_folder(const std::string& dir, const Env& env);

// The plan for `tool` (whose command is `tool_command`) in `dir`, on `platform`.
Result<TerminalLaunchPlan> plan_terminal_launch(Platform platform, const TerminalFacts& facts, const Env& env,
                                                const std::string& tool, const std::string& tool_command,
                                                const std::string& dir);

// The facts of this machine: programs on the PATH of `env`, the login shell from SHELL.
TerminalFacts machine_terminal_facts(const Env& env);

// Starts the plan's program in its folder, in a session of its own so that it outlives this
// program, and does not wait for it beyond `grace`: one that fails within that time is an
// error with its message; one still running, or ended well, counts as opened.
Status start_terminal(const TerminalLaunchPlan& plan, std::chrono::milliseconds grace);

}  // namespace qv
