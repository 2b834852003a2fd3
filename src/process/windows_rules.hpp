#pragma once
// How a program is found and started on Windows, as plain text rules: the
// Windows runner applies them, and they are tested on every build.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "process/runner.hpp"

namespace qv::windows_rules {

// One argument written so that CommandLineToArgvW and the C runtime read it
// back unchanged.
std::string quote_argument(std::string_view arg);

// A program (a path, never containing `"`) and its arguments as one command line.
std::string command_line(std::string_view program, const std::vector<std::string>& args);

// True for a .cmd or .bat file, which only cmd.exe can run (Windows ignores
// trailing dots and spaces in a file name, so they do not hide the extension).
bool is_batch_file(std::string_view path);

// The command line that has `cmd_exe` run the batch file `script` with `args`,
// each read by cmd.exe as plain text; invalid_input when the script's path or
// an argument holds a character that no quoting keeps from cmd.exe.
Result<std::string> batch_command_line(std::string_view cmd_exe, std::string_view script,
                                       const std::vector<std::string>& args);

// A name with a folder separator or a drive is a path; anything else is looked up.
bool is_path(std::string_view program);

// The files a bare name may be, in the order cmd.exe tries them: each folder of
// `path_var` (split on ";") in turn, and in it the name with each extension of
// `pathext` (".COM;.EXE;.BAT;.CMD" when unset), or as it is when the name has
// an extension of its own.
std::vector<std::string> program_candidates(std::string_view name, std::string_view path_var,
                                            const std::optional<std::string>& pathext);

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The child's variables: `base` (none when null) with `overrides` on top. Names
// are compared without regard to case, so an override of PATH replaces Path;
// the list is sorted by name without regard to case, as Windows keeps an
// environment block. Names that cannot be written in a block are left out.
EnvList child_environment(const EnvVars* base,
                          const EnvVars& overrides);

// A variable as the child will see it, by name without regard to case: from
// the overrides, else (unless cleared) from the inherited or own environment.
std::optional<std::string> child_variable(const RunSpec& spec, std::string_view name);

}  // namespace qv::windows_rules
