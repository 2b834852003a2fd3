/*
 * Implements File on a POSIX descriptor, along with the link-aware identity lookup and the atomic
 * rename. A File owns its descriptor: fd_ is -1 when there is none, and moving or closing resets
 * it so that it is closed once. The two open functions always return a File; callers test it as a
 * bool and read failure() when it is false. Later calls on it report trouble through their return
 * value and leave the reason in failure_.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/file_io.hpp"

namespace qv {

namespace {

// ENOTDIR counts as missing too: in "a/b" with `a` a plain file, the name leads nowhere.
FileFailure::Kind kind_of(int error_number) {
  if (error_number == ENOENT || error_number == ENOTDIR) return FileFailure::Kind::missing;
  if (error_number == EEXIST) return FileFailure::Kind::exists;
  return FileFailure::Kind::other;
}

}  // namespace

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      open_(std::exchange(other.open_, false)),
      size_(other.size_),
      mode_(other.mode_),
      failure_(std::move(other.failure_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    open_ = std::exchange(other.open_, false);
    size_ = other.size_;
    mode_ = other.mode_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads errno, so it must run straight after the failed system call. It always returns false,
// which lets callers write `call == 0 || fail(...)`.
bool File::fail(FileFailure::Kind kind) {
  const int error_number = errno;
  failure_ = {kind, std::strerror(error_number)};
  return false;
}

File File::open_regular(const std::string& path) {
  File file;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd_ < 0) {
    file.fail(kind_of(errno));
    return file;
  }
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0) {
    file.fail(FileFailure::Kind::other);
  } else if (!S_ISREG(st.st_mode)) {
    // fstat succeeded, so errno says nothing here and the reason is written out.
    file.failure_ = {FileFailure::Kind::not_regular, "not a regular file"};
  } else {
    file.size_ = static_cast<uint64_t>(st.st_size);
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    file.mode_ = static_cast<unsigned>(st.st_mode & 07777);
    file.open_ = true;
    return file;
  }
  ::close(std::exchange(file.fd_, -1));
  return file;
}

File File::create_new(const std::string& path, unsigned mode) {
  File file;
  // The umask still applies: mode 0666 under umask 022 creates the file as 0644.
  file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (file.fd_ < 0) {
    file.fail(kind_of(errno));
    return file;
  }
  file.open_ = true;
  return file;
}

std::optional<size_t> File::read(char* buffer, size_t size) {
  while (true) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    // A signal that interrupts the read is no failure; the loop tries again.
    if (errno != EINTR) {
      fail(FileFailure::Kind::other);
      return std::nullopt;
    }
  }
}

bool File::write_all(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(FileFailure::Kind::other);
    // write may take less than it was given: if 4 of 10 bytes go out, the next round sends the
    // other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool File::flush() { return ::fsync(fd_) == 0 || fail(FileFailure::Kind::other); }

bool File::set_mode(unsigned mode) {
  return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 || fail(FileFailure::Kind::other);
}

std::optional<FileIdentity> File::identity() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool File::close() {
  if (fd_ < 0) return true;
  open_ = false;
  // fd_ is cleared before the result is known, so even after a failed close the destructor does
  // not close that number again.
  return ::close(std::exchange(fd_, -1)) == 0 || fail(FileFailure::Kind::other);
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Status replace_file(const std::string& from, const std::string& to) {
  // rename works only within one file system; across two it fails and leaves both names as they
  // were.
  if (::rename(from.c_str(), to.c_str()) != 0) return AppError::io(std::strerror(errno));
  return ok_status();
}

}  // namespace qv
