// Windows: the terminal (Windows Terminal or cmd.exe) is started in a console of its own, in
// the chosen folder, with nothing of ours inherited, so it outlives this program.
#include <windows.h>

#include <thread>

#include "core/file_io.hpp"
#include "core/fs_path.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "platform/terminal_launch.hpp"
#include "process/windows_rules.hpp"

namespace qv {

TerminalFacts machine_terminal_facts(const Env& env) {
  TerminalFacts facts;
  const auto dirs = split_path_list(env.get_or_empty("PATH"), Platform::windows);
  const std::string pathext = env.get_or_empty("PATHEXT");
  facts.find = [dirs, pathext](const std::string& name) {
    return find_on_path(name, dirs, Platform::windows, pathext);
  };
  return facts;
}

Status start_terminal(const TerminalLaunchPlan& plan, std::chrono::milliseconds grace) {
  std::wstring line = utf8_to_wide(windows_rules::command_line(plan.program, plan.args));
  const std::wstring program = utf8_to_wide(plan.program);
  const std::wstring folder = utf8_to_wide(plan.dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, folder.c_str(),
                      &startup, &process))
    return AppError::other(redact("cannot start " + plan.program + ": " + windows_error_text(GetLastError())));
  CloseHandle(process.hThread);

  // One that fails at once (a broken install, a refused folder) is reported; one still
  // running after the grace period is the user's window.
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(grace.count()));
  DWORD code = 0;
  const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (!ended || code == 0) return ok_status();
  return AppError::other(redact(plan.terminal + " exited with " + std::to_string(code)));
}

}  // namespace qv
