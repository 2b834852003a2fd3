/*
 * Answers the version questions from two places: the os-release file, read anew on each call, and
 * uname for the kernel release. A missing file or an empty VERSION_ID, as on a rolling release,
 * makes the kernel release stand in as the version.
 */
#include <sys/utsname.h>

#include "core/files.hpp"
#include "platform/os_version.hpp"

namespace qv {

std::optional<OsRelease> LinuxOsVersionSource::distribution() {
  auto text = read_text_file(path_);
  return text ? parse_os_release(*text) : std::nullopt;
}

std::optional<std::string> LinuxOsVersionSource::kernel() {
  utsname uts{};
  if (::uname(&uts) == 0 && uts.release[0]) return std::string(uts.release);
  return std::nullopt;
}

// VERSION_ID of os-release (e.g. "12"), else the kernel release.
std::optional<std::string> LinuxOsVersionSource::version() {
  if (auto release = distribution(); release && !release->version.empty()) return release->version;
  return kernel();
}

std::unique_ptr<OsVersionSource> native_os_version_source() { return std::make_unique<LinuxOsVersionSource>(); }

}  // namespace qv
