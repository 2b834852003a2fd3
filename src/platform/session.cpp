#include "platform/session.hpp"

#include <sys/utsname.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/logging.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kLoginShellTimeout{8'000};
constexpr std::chrono::milliseconds kNpmPrefixTimeout{10'000};

bool valid_env_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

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

std::optional<std::string> LinuxOsVersionSource::version() {
  if (auto text = read_text_file(path_)) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("VERSION_ID=", 0) != 0) continue;
      std::string value = trim(line.substr(11));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  utsname uts{};
  if (::uname(&uts) == 0 && uts.release[0]) return std::string(uts.release);
  return std::nullopt;
}

std::optional<std::string> MacOsVersionSource::version() {
  if (auto text = read_text_file(path_))
    if (auto v = plist_string_value(*text, "ProductVersion")) return v;
  auto out = run(RunSpec::of("sw_vers", {"-productVersion"}));
  if (out && out->succeeded()) {
    std::string v = trim(out->stdout_text);
    if (!v.empty()) return v;
  }
  return std::nullopt;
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

EnvMap parse_env_output(const std::string& text) {
  EnvMap map;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    if (!valid_env_name(name)) continue;
    map[name] = line.substr(eq + 1);
  }
  return map;
}

namespace {
std::atomic<uint64_t> g_login_shell_runs{0};
}  // namespace

uint64_t login_shell_runs() { return g_login_shell_runs.load(); }

EnvMap login_shell_env(const Env& env) {
  ++g_login_shell_runs;
  auto logger = log::get("process::unix_env");
  std::string shell = env.get_or_empty("SHELL");
  if (shell.empty()) shell = "/bin/zsh";
  RunSpec spec = RunSpec::of(shell, {"-ilc", "env"});
  spec.timeout = kLoginShellTimeout;
  spec.inherited = &env;
  auto out = run(spec);
  if (!out) {
    logger->warn("cannot run login shell {}: {}; using process environment", redact(shell),
                 redact(out.error().message()));
    return env.vars;
  }
  if (!out->succeeded()) {
    std::string code = out->exit_code ? "Some(" + std::to_string(*out->exit_code) + ")" : "None";
    logger->warn("login shell {} exited with {} (timed out: {}); using process environment", redact(shell), code,
                 out->ending == RunEnding::timed_out ? "true" : "false");
    return env.vars;
  }
  EnvMap map = parse_env_output(out->stdout_text);
  if (!map.count("PATH")) {
    logger->warn("login shell env has no PATH; using process environment");
    return env.vars;
  }
  return map;
}

std::vector<std::string> split_path_list(const std::string& path) {
  std::vector<std::string> dirs;
  std::istringstream parts(path);
  for (std::string dir; std::getline(parts, dir, ':');)
    if (!dir.empty()) dirs.push_back(dir);
  return dirs;
}

std::optional<std::string> find_on_path(const std::string& name, const std::vector<std::string>& dirs) {
  for (const auto& dir : dirs) {
    std::string candidate = (std::filesystem::path(dir) / name).string();
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

const EnvMap& FreshSession::environment() {
  std::call_once(once_, [this] { fresh_ = login_shell_env(own_); });
  return fresh_;
}

std::optional<FreshSession::Found> FreshSession::find(const std::string& name,
                                                     const std::vector<std::string>& extra_dirs) {
  if (!name.empty() && name[0] == '/') {
    if (is_regular_file(name)) return Found{name, false};
  } else if (auto own = find_on_path(name, split_path_list(own_.get_or_empty("PATH")))) {
    return Found{*own, false};
  }
  // The login-shell map is always usable: it falls back to our own environment.
  const EnvMap& fresh = environment();
  if (auto it = fresh.find("PATH"); it != fresh.end())
    if (auto hit = find_on_path(name, split_path_list(it->second))) return Found{*hit, false};
  if (auto hit = find_on_path(name, extra_dirs)) return Found{*hit, true};
  return std::nullopt;
}

std::optional<std::string> FreshSession::which(const std::string& name,
                                               const std::vector<std::string>& extra_dirs) {
  auto found = find(name, extra_dirs);
  if (!found) return std::nullopt;
  return found->path;
}

Result<RunOutput> FreshSession::run(RunSpec spec) {
  RunSpec fresh_spec = spec;
  fresh_spec.clear_env = true;
  fresh_spec.env = environment();
  auto out = qv::run(fresh_spec);
  if (out || out.error().kind == ErrorKind::command_not_found) return out;
  log::get("checks")->debug("fresh-session run of {} failed ({}); using inherited env", redact(spec.program),
                            redact(out.error().message()));
  spec.inherited = &own_;
  return qv::run(spec);
}

std::optional<std::string> which_in_fresh_session(const std::string& name,
                                                  const std::vector<std::string>& extra_dirs,
                                                  const Env& env) {
  FreshSession session(env);
  return session.which(name, extra_dirs);
}

Result<RunOutput> run_in_fresh_session(RunSpec spec, const Env& env) {
  FreshSession session(env);
  return session.run(std::move(spec));
}

std::optional<std::string> npm_global_prefix(const Env& env) {
  RunSpec spec = RunSpec::of("npm", {"prefix", "-g"});
  spec.timeout = kNpmPrefixTimeout;
  spec.inherited = &env;
  auto out = run(spec);
  if (!out || !out->succeeded()) return std::nullopt;
  return npm_prefix_from_output(out->stdout_text);
}

std::optional<std::string> npm_prefix_from_output(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string t = trim(line);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

}  // namespace qv
