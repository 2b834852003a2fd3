#include "platform/session.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/logging.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kLoginShellTimeout{8'000};
constexpr std::chrono::milliseconds kNpmPrefixTimeout{10'000};

}  // namespace

EnvMap parse_env_output(const std::string& text) {
  EnvMap map;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    if (!is_env_var_name(name)) continue;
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

std::string npm_global_bin_dir(const std::string& prefix, Platform platform) {
  if (platform == Platform::windows) return prefix;
  return (std::filesystem::path(prefix) / "bin").string();
}

}  // namespace qv
