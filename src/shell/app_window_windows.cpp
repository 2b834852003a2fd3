/*
 * Opens the interface in an Edge app window and falls back to the opener when that is not
 * possible. The registry gives Edge's path and the cache folder gives the profile; with both in
 * hand, Edge is started as a separate process that is not waited for. Success therefore means that
 * the process was created, not that a window appeared.
 */
#include <windows.h>

#include "core/file_io.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "process/windows_rules.hpp"
#include "shell/app_window.hpp"

namespace qv::shell {

namespace {

// Edge hands a second window to its running copy and ends, so only a failure to
// start it at all counts; its exit code says nothing.
Status start_edge(const std::string& edge, const std::string& address, const std::string& profile_dir) {
  std::wstring line = utf8_to_wide(windows_rules::command_line(edge, edge_app_arguments(address, profile_dir)));
  const std::wstring program = utf8_to_wide(edge);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcessW may change it. FALSE
  // keeps Edge, which can outlive this program, from inheriting its handles.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
    return AppError::other("cannot start " + edge + ": " + windows_error_text(GetLastError()));
  // Closing both handles only gives up our references; Edge runs on.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok_status();
}

}  // namespace

Status open_app_window(const std::string& address, const AppPaths& paths, Opener& opener) {
  auto registry = make_registry_reader();
  const auto edge = registry ? find_edge(*registry) : std::nullopt;
  const std::string profile_dir = app_window_profile_dir(paths);
  // A registry entry can outlast the program it names, so the file itself is checked too.
  if (edge && !profile_dir.empty() && is_regular_file(*edge)) {
    Status started = start_edge(*edge, address, profile_dir);
    if (started) return started;
    log::get("shell")->warn("{}; the default browser shows the interface instead", started.error().message());
  } else {
    log::get("shell")->info("Microsoft Edge is not registered; the default browser shows the interface");
  }
  return opener.open(address);
}

}  // namespace qv::shell
