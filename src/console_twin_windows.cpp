// quillmarsh-onboarding.com: the console twin of the windowed program beside it.
// A terminal neither waits for a windowed program nor reports its exit code, so
// `quillmarsh-onboarding invoke …` typed in cmd or PowerShell finds this console
// program first (.com comes before .exe) and it runs the program with the same
// arguments on this console, waits, and hands back its exit code.
#include <windows.h>

#include <string>

namespace {

// The rest of this process's command line after its own program name, as typed.
const wchar_t* arguments_after_program(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

// Ctrl+C reaches the program itself (it attaches to this console); the twin only waits for it.
BOOL WINAPI keep_waiting(DWORD) { return TRUE; }

}  // namespace

int main() {
  std::wstring program(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  if (length == 0 || length >= program.size() || length < 4) return 127;
  program.resize(length);
  program.replace(program.size() - 4, 4, L".exe");

  std::wstring line = L"\"" + program + L"\"" + arguments_after_program(GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const std::string message = "cannot start the program beside this one (error " +
                                std::to_string(GetLastError()) + ")\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    return 127;
  }
  SetConsoleCtrlHandler(keep_waiting, TRUE);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
