#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/atomic_file_platform.hpp"
#include "core/fs_path.hpp"

namespace qv::atomic_file_platform {

namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> g_temp_counter{0};

AppError os_error(const std::string& what, const std::string& path, int error_number) {
  return AppError::io(what + " " + path + ": " + std::strerror(error_number));
}

Status write_all(int fd, std::string_view content, const std::string& path) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return ok_status();
}

// A fresh temporary file beside the target, created exclusively so that no
// other writer's file is ever reused. The umask applies to a new file's mode.
int open_temp(const fs::path& dir, const std::string& name, std::string& temp_path, mode_t create_mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = path_to_utf8(dir / path_from_utf8("." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(g_temp_counter.fetch_add(1))));
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes the rename itself durable. Best effort: some file systems refuse it.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replace(const std::string& target, std::string_view content, std::optional<unsigned> forced_mode) {
  const fs::path target_path = path_from_utf8(target);
  const fs::path dir = target_path.has_parent_path() ? target_path.parent_path() : fs::path(".");

  // Replacing a file by rename needs only the folder's permission; the file's
  // own must be honoured too: a file the user may not write is not rewritten.
  std::optional<struct stat> existing;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return AppError::io("cannot replace " + target + ": not a regular file");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return os_error("cannot replace", target, errno);
    existing = st;
  }

  std::string temp;
  int fd = open_temp(dir, path_to_utf8(target_path.filename()), temp,
                     forced_mode ? static_cast<mode_t>(*forced_mode) : 0666);
  if (fd < 0) return os_error("cannot create a temporary file for", target, errno);

  auto abandon = [&](AppError error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (Status written = write_all(fd, content, target); !written) return abandon(written.error());
  // The new file keeps the old one's owner and mode, or the old one stays.
  if (existing && ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
    return abandon(os_error("cannot keep the owner of", target, errno));
  std::optional<mode_t> mode;
  if (forced_mode) mode = static_cast<mode_t>(*forced_mode);
  else if (existing) mode = existing->st_mode & 07777;
  if (mode && ::fchmod(fd, *mode) != 0) return abandon(os_error("cannot set permissions of", target, errno));
  if (::fsync(fd) != 0) return abandon(os_error("cannot flush", target, errno));
  if (fail_before_rename()) return abandon(AppError::io("cannot replace " + target + ": injected failure"));
  if (::close(fd) != 0) {
    int error_number = errno;
    ::unlink(temp.c_str());
    return os_error("cannot write", target, error_number);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error_number = errno;
    ::unlink(temp.c_str());
    return os_error("cannot replace", target, error_number);
  }
  sync_folder(dir);
  return ok_status();
}

}  // namespace qv::atomic_file_platform
