#pragma once
// Files opened with the system's own calls, for the few jobs done by hand:
// reading a user's file without ever waiting on a FIFO or a device, and writing
// a new file that nobody can have put there first (not even as a link). POSIX
// descriptors on Linux and macOS, handles on Windows; paths are UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

// Why the last call on a File failed, in the system's own words.
struct FileFailure {
  enum class Kind { none, missing, exists, not_regular, other };
  Kind kind = Kind::none;
  std::string reason;
};

// Which file a name led to: the same pair is the same file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  // A regular file for reading. It is opened without blocking and checked once
  // open, so a FIFO, a device or a folder fails with `not_regular` instead of
  // being waited on. A name that leads nowhere fails with `missing`.
  static File open_regular(const std::string& path);
  // A new file for writing, created exclusively: a name that exists already,
  // a dangling link included, fails with `exists`. On POSIX the file gets
  // `mode` less the umask; on Windows it takes its folder's inherited access
  // list, which in the user's profile already admits only the user (and the
  // system and administrators), so there is nothing to narrow.
  static File create_new(const std::string& path, unsigned mode);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  explicit operator bool() const { return open_; }
  const FileFailure& failure() const { return failure_; }
  // The size when it was opened (open_regular), and its POSIX permission
  // bits (0 on Windows, which has none).
  uint64_t size() const { return size_; }
  unsigned mode() const { return mode_; }

  // Bytes read into `buffer`, 0 at the end of the file; nothing on failure.
  std::optional<size_t> read(char* buffer, size_t size);
  bool write_all(std::string_view data);
  // Until this returns the bytes may still be only in the system's cache.
  bool flush();
  // The permission bits (POSIX). Windows has no such bits: true, nothing done.
  bool set_mode(unsigned mode);
  std::optional<FileIdentity> identity() const;
  // Closing reports a late write failure; the destructor closes quietly.
  bool close();

 private:
  bool fail(FileFailure::Kind kind);
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool open_ = false;
  uint64_t size_ = 0;
  unsigned mode_ = 0;
  FileFailure failure_;
};

// The file a name leads to, without following a link at the end; nothing
// when the name leads nowhere.
std::optional<FileIdentity> identity_of(const std::string& path);
// Removes a file; nothing when it is gone already or cannot be removed.
void remove_file_quietly(const std::string& path);
// Puts the file `from` in the place of `to`, replacing a file there in one
// step (rename(2); on Windows MoveFileExW, which replaces only when told to and
// returns once the new name is on disk). A failure's text is the system's
// reason alone: the caller names the files as it sees fit.
Status replace_file(const std::string& from, const std::string& to);

#ifdef _WIN32
// The system's text for a Windows error code, as UTF-8 without the final
// period, followed by the code: "Access is denied (5)".
std::string windows_error_text(unsigned long code);
#endif

}  // namespace qv
