/*
 * Takes one snapshot of the system's processes and walks it, opening each process in turn to ask
 * for its executable's path. A process that cannot be opened keeps its entry with an empty path.
 * Only a failed snapshot makes the whole list fail.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "platform/process_list.hpp"

namespace qv {

namespace {

std::string image_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return "";
  std::wstring path(MAX_PATH, L'\0');
  std::string text;
  for (;;) {
    // Goes in as the buffer's room and comes back as the path's length without the NUL, so it is
    // set afresh on each round.
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
      text = wide_to_utf8(std::wstring_view(path.data(), size));
      break;
    }
    // Only a buffer that was too short is worth another try; other errors leave the path empty.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) break;
    path.resize(path.size() * 2);
  }
  CloseHandle(process);
  return text;
}

}  // namespace

Result<std::vector<ProcessEntry>> ToolhelpProcessList::list() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return AppError::io("cannot list processes: " + windows_error_text(GetLastError()));
  std::vector<ProcessEntry> out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ProcessEntry process;
    process.pid = entry.th32ProcessID;
    // The idle process (0) has no parent; every other one names one, which may have ended since.
    if (entry.th32ProcessID != 0) process.parent_pid = entry.th32ParentProcessID;
    process.name = wide_to_utf8(entry.szExeFile);
    process.exe_path = image_path(entry.th32ProcessID);
    out.push_back(std::move(process));
  }
  CloseHandle(snapshot);
  return out;
}

std::unique_ptr<ProcessList> make_process_list() { return std::make_unique<ToolhelpProcessList>(); }

uint32_t own_process_id() { return GetCurrentProcessId(); }

}  // namespace qv
