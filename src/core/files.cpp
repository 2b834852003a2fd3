#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qv {

namespace {

class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

AppError read_error(const std::string& path, const std::string& cause) {
  return AppError::io("cannot read " + path + ": " + cause);
}

}  // namespace

Result<std::optional<std::string>> read_regular_file(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  ReadFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return read_error(path, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return read_error(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return read_error(path, "not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > max_bytes)
    return read_error(path, "larger than " + std::to_string(max_bytes) + " bytes");

  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_error(path, std::strerror(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(n) > max_bytes)
      return read_error(path, "larger than " + std::to_string(max_bytes) + " bytes");
    content.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

std::optional<std::string> read_text_file(const std::string& path) {
  auto read = read_regular_file(path);
  if (!read) return std::nullopt;
  return *read;
}

bool make_private_dir(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::path path(dir);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) ::chmod(dir.c_str(), 0700);
  return true;
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string parent_dir(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace qv
