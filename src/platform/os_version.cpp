#include "platform/os_version.hpp"

#include <map>
#include <sstream>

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
  if (info.distribution) {
    out["distribution"] = {{"id", info.distribution->id},
                           {"name", info.distribution->name},
                           {"version", info.distribution->version}};
  }
  if (info.kernel) out["kernel"] = *info.kernel;
  return out;
}

namespace {

// One os-release value: quotes removed, and inside double quotes the shell's
// backslash escapes ("\"", "\\", "\$", "\`") undone.
std::string unquote_value(std::string_view raw) {
  std::string value = trim(raw);
  if (value.size() < 2) return value;
  char quote = value.front();
  if ((quote != '"' && quote != '\'') || value.back() != quote) return value;
  std::string inner = value.substr(1, value.size() - 2);
  if (quote == '\'') return inner;
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && std::string_view("\"\\$`").find(inner[i + 1]) != std::string_view::npos)
      ++i;
    out += inner[i];
  }
  return out;
}

}  // namespace

std::optional<OsRelease> parse_os_release(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string_view view = line;
    size_t eq = view.find('=');
    if (eq == std::string_view::npos || trim(view).starts_with("#")) continue;
    values[trim(view.substr(0, eq))] = unquote_value(view.substr(eq + 1));
  }
  if (!values.contains("ID") && !values.contains("NAME") && !values.contains("VERSION_ID")) return std::nullopt;
  // Missing members take the defaults the os-release format gives them.
  OsRelease release;
  release.id = ascii_lower(values.contains("ID") && !values["ID"].empty() ? values["ID"] : "linux");
  release.name = values.contains("NAME") && !values["NAME"].empty() ? values["NAME"] : "Linux";
  release.version = values["VERSION_ID"];
  return release;
}

namespace {
// A platform this build cannot read: its checks report the version as unknown.
class NoOsVersionSource : public OsVersionSource {
 public:
  std::optional<std::string> version() override { return std::nullopt; }
  std::optional<uint64_t> build() override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<OsVersionSource> make_os_version_source(Platform platform) {
  switch (platform) {
    case Platform::macos: return std::make_unique<MacOsVersionSource>();
    case Platform::linux:
    case Platform::windows:
      if (platform == kBuildPlatform) return native_os_version_source();
      return std::make_unique<NoOsVersionSource>();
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

namespace {

// The last part of a path as the platform writes it: Windows takes either slash.
std::string last_part(Platform platform, std::string_view path) {
  size_t cut = platform == Platform::windows ? path.find_last_of("/\\") : path.rfind('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The shell a new terminal runs. On Windows that is the command interpreter
// ComSpec names: a SHELL there comes from a Unix layer (Git Bash, Cygwin, Wine
// passing its own through) and says nothing about the user's terminals.
std::string shell_name(Platform platform, const Env& env) {
  const std::string path = trim(env.get_or_empty(platform == Platform::windows ? "ComSpec" : "SHELL"));
  return last_part(platform, path);
}

}  // namespace

OsInfo detect_os_info(Platform platform, const Env& env, OsVersionSource& source) {
  OsInfo info;
  info.platform = platform_name(platform);
  info.version = source.version().value_or("Unknown");
  if (platform == Platform::windows) info.build = source.build();
  if (platform == Platform::linux) {
    info.distribution = source.distribution();
    info.kernel = source.kernel();
  }
  info.arch = kBuildArch;
  info.shell = shell_name(platform, env);
  info.home_dir = env.home;
  if (platform == Platform::windows) {
    info.is_admin = source.elevated();
  } else if (auto user = env.get("USER")) {
    info.is_admin = (*user == "root");
  }
  return info;
}

OsInfo detect_os_info(const Env& env) {
  auto source = make_os_version_source(kBuildPlatform);
  return detect_os_info(kBuildPlatform, env, *source);
}

}  // namespace qv
