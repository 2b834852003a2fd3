#include <windows.h>

#include <climits>
#include <utility>

#include "core/file_io.hpp"
#include "core/fs_path.hpp"

namespace qv {

namespace {

// Others may read, rename or delete the file while it is open, as on POSIX: a
// file being downloaded can still be removed by the stop action (it goes when
// it is closed), and a user's file stays usable while it is read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileFailure::Kind kind_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return FileFailure::Kind::missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileFailure::Kind::exists;
    default:
      return FileFailure::Kind::other;
  }
}

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::string windows_error_text(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? wide_to_utf8(std::wstring_view(text, length)) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  // The number after the words: the words are in the system's language, the
  // number is what IT searches for and what Microsoft's documentation lists.
  return (message.empty() ? std::string("Windows error") : message) + " (" + std::to_string(code) + ")";
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      open_(std::exchange(other.open_, false)),
      size_(other.size_),
      mode_(other.mode_),
      failure_(std::move(other.failure_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    open_ = std::exchange(other.open_, false);
    size_ = other.size_;
    mode_ = other.mode_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

File::~File() {
  if (handle_) ::CloseHandle(handle_);
}

bool File::fail(FileFailure::Kind kind) {
  const DWORD code = ::GetLastError();
  failure_ = {kind, windows_error_text(code)};
  return false;
}

File File::open_regular(const std::string& path) {
  File file;
  const std::wstring wide = utf8_to_wide(path);
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A folder cannot be opened this way at all; say what it is, as POSIX does.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      file.failure_ = {FileFailure::Kind::not_regular, "not a regular file"};
    } else {
      ::SetLastError(code);
      file.fail(kind_of(code));
    }
    return file;
  }
  file.handle_ = handle;
  // Names such as CON, NUL or \\.\pipe\x open a device or a pipe, not a file on disk.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    file.failure_ = {FileFailure::Kind::not_regular, "not a regular file"};
  } else if (!::GetFileInformationByHandle(handle, &info)) {
    file.fail(FileFailure::Kind::other);
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    file.failure_ = {FileFailure::Kind::not_regular, "not a regular file"};
  } else {
    file.size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.open_ = true;
    return file;
  }
  ::CloseHandle(std::exchange(file.handle_, nullptr));
  return file;
}

File File::create_new(const std::string& path, unsigned) {
  File file;
  // CREATE_NEW refuses any existing name; FILE_FLAG_OPEN_REPARSE_POINT makes
  // sure a link placed there is never followed to create its target.
  HANDLE handle = ::CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file.fail(kind_of(::GetLastError()));
    return file;
  }
  file.handle_ = handle;
  file.open_ = true;
  return file;
}

std::optional<size_t> File::read(char* buffer, size_t size) {
  DWORD done = 0;
  const DWORD wanted = size > UINT_MAX ? UINT_MAX : static_cast<DWORD>(size);
  if (!::ReadFile(handle_, buffer, wanted, &done, nullptr)) {
    fail(FileFailure::Kind::other);
    return std::nullopt;
  }
  return static_cast<size_t>(done);
}

bool File::write_all(std::string_view data) {
  while (!data.empty()) {
    const DWORD wanted = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD done = 0;
    if (!::WriteFile(handle_, data.data(), wanted, &done, nullptr)) return fail(FileFailure::Kind::other);
    if (done == 0) {
      failure_ = {FileFailure::Kind::other, "nothing was written"};
      return false;
    }
    data.remove_prefix(done);
  }
  return true;
}

bool File::flush() { return ::FlushFileBuffers(handle_) || fail(FileFailure::Kind::other); }

bool File::set_mode(unsigned) { return true; }

std::optional<FileIdentity> File::identity() const { return identity_of_handle(handle_); }

bool File::close() {
  if (!handle_) return true;
  open_ = false;
  return ::CloseHandle(std::exchange(handle_, nullptr)) || fail(FileFailure::Kind::other);
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  // No access asked for: only the file's identity is read, whatever it is,
  // and a link at the end is looked at itself, not followed.
  HANDLE handle = ::CreateFileW(utf8_to_wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto identity = identity_of_handle(handle);
  ::CloseHandle(handle);
  return identity;
}

Status replace_file(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return AppError::io(windows_error_text(::GetLastError()));
  return ok_status();
}

}  // namespace qv
