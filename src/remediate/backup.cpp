#include "remediate/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxSuffix = 999;

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

AppError os_error(const std::string& what, const std::string& path, int error_number) {
  return AppError::io(what + " " + path + ": " + std::strerror(error_number));
}

Status copy_bytes(int from, int to, const std::string& source, const std::string& backup) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return ok_status();
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read", source, errno);
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error("cannot write", backup, errno);
      }
      done += w;
    }
  }
}

// Creates the first free backup name exclusively, so two backups in the same
// second (or two writers at once) never share a file.
int create_backup(const fs::path& dir, const std::string& stem, std::string& chosen) {
  for (int k = 1; k <= kMaxSuffix; ++k) {
    std::string name = stem + (k == 1 ? "" : "-" + std::to_string(k)) + ".bak";
    chosen = (dir / name).string();
    int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Result<std::optional<std::string>> backup_file(const std::string& path) {
  return backup_file(path, std::chrono::system_clock::now());
}

Result<std::optional<std::string>> backup_file(const std::string& path, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::optional<std::string>();

  fs::path source(path);
  std::string name = source.filename().string();
  if (name.empty()) name = "file";
  fs::path dir = source.has_parent_path() ? source.parent_path() : fs::path(".");

  int from = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (from < 0) return os_error("cannot read", path, errno);
  struct stat st {};
  if (::fstat(from, &st) != 0) {
    int error_number = errno;
    ::close(from);
    return os_error("cannot read", path, error_number);
  }
  if (!S_ISREG(st.st_mode)) {  // swapped for a FIFO or device since the check above
    ::close(from);
    return AppError::io("cannot read " + path + ": not a regular file");
  }

  std::string backup;
  int to = create_backup(dir, name + ".quillmarsh-" + utc_stamp(now), backup);
  if (to < 0) {
    int error_number = errno;
    ::close(from);
    return os_error("cannot create backup of", path, error_number);
  }

  Status copied = copy_bytes(from, to, path, backup);
  // Owner-only whatever the original allowed: the files we back up may hold a
  // key (config.toml, a start-up file's exports), and a backup lingers.
  if (copied && ::fchmod(to, st.st_mode & 0700) != 0) copied = os_error("cannot set permissions of", backup, errno);
  // The backup must be on disk before the original is replaced.
  if (copied && ::fsync(to) != 0) copied = os_error("cannot flush", backup, errno);
  ::close(from);
  if (::close(to) != 0 && copied) copied = os_error("cannot write", backup, errno);
  if (!copied) {
    ::unlink(backup.c_str());
    return copied.error();
  }
  return std::optional<std::string>(backup);
}

}  // namespace qv
