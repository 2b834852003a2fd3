#pragma once
// The operating system's name and version, as the checks report them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"

namespace qv {

// A Linux distribution as /etc/os-release names it: ID, NAME and VERSION_ID.
struct OsRelease {
  std::string id;       // "debian", lower case
  std::string name;     // "Debian GNU/Linux"
  std::string version;  // "12"; may be empty (rolling releases)
  // "Debian GNU/Linux 12": how the checks name the system to people.
  std::string display() const { return version.empty() ? name : name + " " + version; }
  bool operator==(const OsRelease&) const = default;
};
// The os-release file's text read as a shell-style KEY=value list (quotes removed);
// nothing when it names no distribution.
std::optional<OsRelease> parse_os_release(const std::string& text);

// The platform as the checks describe it.
struct OsInfo {
  std::string platform;
  std::string version = "Unknown";
  std::optional<uint64_t> build;
  std::string arch;
  std::string shell;
  std::string home_dir;
  std::optional<bool> is_admin;
  std::optional<OsRelease> distribution;  // Linux only
  std::optional<std::string> kernel;      // Linux only: the kernel release
};
json to_json(const OsInfo& info);

// Where the operating system publishes its version. One implementation per
// platform; tests pass fakes to exercise the other platforms' rules.
class OsVersionSource {
 public:
  virtual ~OsVersionSource() = default;
  virtual std::optional<std::string> version() = 0;
  virtual std::optional<uint64_t> build() = 0;
  // Linux: the distribution and the kernel release; nothing elsewhere.
  virtual std::optional<OsRelease> distribution() { return std::nullopt; }
  virtual std::optional<std::string> kernel() { return std::nullopt; }
  // Windows: whether this process runs elevated; nothing elsewhere.
  virtual std::optional<bool> elevated() { return std::nullopt; }
};

// Linux: VERSION_ID of os-release (e.g. "12"), else the kernel release.
class LinuxOsVersionSource : public OsVersionSource {
 public:
  explicit LinuxOsVersionSource(std::string os_release_path = "/etc/os-release")
      : path_(std::move(os_release_path)) {}
  std::optional<std::string> version() override;
  std::optional<uint64_t> build() override { return std::nullopt; }
  std::optional<OsRelease> distribution() override;
  std::optional<std::string> kernel() override;

 private:
  std::string path_;
};

// macOS: ProductVersion of SystemVersion.plist, else `sw_vers -productVersion`.
class MacOsVersionSource : public OsVersionSource {
 public:
  explicit MacOsVersionSource(std::string plist_path = "/System/Library/CoreServices/SystemVersion.plist")
      : path_(std::move(plist_path)) {}
  std::optional<std::string> version() override;
  std::optional<uint64_t> build() override { return std::nullopt; }

 private:
  std::string path_;
};

#ifdef _WIN32
// Windows: RtlGetVersion's major.minor.build (e.g. "10.0.19045"), which, unlike
// GetVersionEx, is not capped at the version the program's manifest names.
class WindowsOsVersionSource : public OsVersionSource {
 public:
  std::optional<std::string> version() override;
  std::optional<uint64_t> build() override;
  std::optional<bool> elevated() override;
};
#endif

// The source of the system this program runs on, where it has one of its own (Linux, Windows).
std::unique_ptr<OsVersionSource> native_os_version_source();
// The source for a platform's rules: the real one for this build's platform and
// macOS, one that knows nothing otherwise.
std::unique_ptr<OsVersionSource> make_os_version_source(Platform platform);

OsInfo detect_os_info(Platform platform, const Env& env, OsVersionSource& source);
OsInfo detect_os_info(const Env& env);  // the build platform, read for real

// The string value of `key` in a property-list text (<key>K</key><string>V</string>).
std::optional<std::string> plist_string_value(const std::string& plist_text, const std::string& key);

}  // namespace qv
