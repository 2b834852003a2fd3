#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/atomic_file_platform.hpp"
#include "core/file_io.hpp"
#include "core/fs_path.hpp"

namespace qv::atomic_file_platform {

namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> g_temp_counter{0};

AppError replace_error(const std::string& what, const std::string& path, const std::string& reason) {
  return AppError::io(what + " " + path + ": " + reason);
}

// A fresh temporary file beside the target, created exclusively so that no
// other writer's file is ever reused.
File open_temp(const fs::path& dir, const std::string& name, std::string& temp_path) {
  File file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = path_to_utf8(dir / path_from_utf8("." + name + ".tmp-" + std::to_string(::GetCurrentProcessId()) +
                                                  "-" + std::to_string(g_temp_counter.fetch_add(1))));
    file = File::create_new(temp_path, 0600);
    if (file || file.failure().kind != FileFailure::Kind::exists) break;
  }
  return file;
}

}  // namespace

// Windows keeps no owner and mode bits to carry over. The new file takes the
// folder's inherited access list; in the user's profile that admits only the
// user, the system and the administrators, which is what the POSIX version's
// modes (0600 for a file with a key) give. An access list set by hand on the
// old file is not copied.
Status replace(const std::string& target, std::string_view content, std::optional<unsigned>) {
  const fs::path target_path = path_from_utf8(target);
  const fs::path dir = target_path.has_parent_path() ? target_path.parent_path() : fs::path(".");

  // The rename needs only the right to delete the old name; the file's own
  // protection must be honoured too: a read-only file, or one the user may not
  // write, is not rewritten.
  const DWORD attributes = ::GetFileAttributesW(target_path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return AppError::io("cannot replace " + target + ": not a regular file");
    if (attributes & FILE_ATTRIBUTE_READONLY) return AppError::io("cannot replace " + target + ": the file is read-only");
    HANDLE probe = ::CreateFileW(target_path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return replace_error("cannot replace", target, windows_error_text(::GetLastError()));
    const bool disk_file = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    if (!disk_file) return AppError::io("cannot replace " + target + ": not a regular file");
  }

  std::string temp;
  File file = open_temp(dir, path_to_utf8(target_path.filename()), temp);
  if (!file) return replace_error("cannot create a temporary file for", target, file.failure().reason);

  auto abandon = [&](AppError error) {
    file.close();
    remove_file_quietly(temp);
    return error;
  };
  if (!file.write_all(content)) return abandon(replace_error("cannot write", target, file.failure().reason));
  if (!file.flush()) return abandon(replace_error("cannot flush", target, file.failure().reason));
  if (fail_before_rename()) return abandon(AppError::io("cannot replace " + target + ": injected failure"));
  if (!file.close()) {
    remove_file_quietly(temp);
    return replace_error("cannot write", target, file.failure().reason);
  }
  // A hidden file stays hidden.
  if (exists && (attributes & FILE_ATTRIBUTE_HIDDEN))
    ::SetFileAttributesW(path_from_utf8(temp).c_str(), FILE_ATTRIBUTE_HIDDEN);
  // Unlike rename(2), MoveFileExW replaces an existing file only when asked;
  // write-through returns once the new name is on disk.
  if (!::MoveFileExW(path_from_utf8(temp).c_str(), target_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    remove_file_quietly(temp);
    return replace_error("cannot replace", target, windows_error_text(code));
  }
  return ok_status();
}

}  // namespace qv::atomic_file_platform
