#include "platform/os_version.hpp"

#include <filesystem>

#include "core/text.hpp"

namespace qv {

json to_json(const OsInfo& info) {
  json out;
  out["platform"] = info.platform;
  out["version"] = info.version;
  out["build"] = info.build ? json(*info.build) : json(nullptr);
  out["arch"] = info.arch;
  out["shell"] = info.shell;
  out["homeDir"] = info.home_dir;
  out["isAdmin"] = info.is_admin ? json(*info.is_admin) : json(nullptr);
  return out;
}

namespace {
// Windows and unknown platforms have no source on this build.
class NoOsVersionSource : public OsVersionSource {
 public:
  std::optional<std::string> version() override { return std::nullopt; }
  std::optional<uint64_t> build() override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<OsVersionSource> make_os_version_source(Platform platform) {
  switch (platform) {
    case Platform::linux: return std::make_unique<LinuxOsVersionSource>();
    case Platform::macos: return std::make_unique<MacOsVersionSource>();
    default: return std::make_unique<NoOsVersionSource>();
  }
}

std::optional<std::string> plist_string_value(const std::string& text, const std::string& key) {
  const std::string key_tag = "<key>" + key + "</key>";
  size_t at = text.find(key_tag);
  if (at == std::string::npos) return std::nullopt;
  size_t open = text.find("<string>", at + key_tag.size());
  if (open == std::string::npos) return std::nullopt;
  open += 8;
  size_t close = text.find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  std::string value = trim(std::string_view(text).substr(open, close - open));
  if (value.empty()) return std::nullopt;
  return value;
}

OsInfo detect_os_info(Platform platform, const Env& env, OsVersionSource& source) {
  OsInfo info;
  info.platform = platform_name(platform);
  info.version = source.version().value_or("Unknown");
  if (platform == Platform::windows) info.build = source.build();
  info.arch = kBuildArch;
  std::string shell = env.get_or_empty("SHELL");
  info.shell = shell.empty() ? "" : std::filesystem::path(shell).filename().string();
  info.home_dir = env.home;
  if (platform != Platform::windows) {
    if (auto user = env.get("USER")) info.is_admin = (*user == "root");
  }
  return info;
}

OsInfo detect_os_info(const Env& env) {
  auto source = make_os_version_source(kBuildPlatform);
  return detect_os_info(kBuildPlatform, env, *source);
}

}  // namespace qv
