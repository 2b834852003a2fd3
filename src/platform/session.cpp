/*
 * Finds programs and runs commands with the environment a newly opened terminal would have, which
 * can differ from the one this process inherited. fresh_session_env obtains that environment, from
 * a login shell's env output or from the Windows registry keys, and falls back to the process's
 * own variables. FreshSession keeps the result after first use and shares it between its lookups
 * and runs. A lookup splits PATH into directories and tries the candidate file names in each. The
 * free functions near the end wrap a session for a single question or ask npm for its global
 * folder.
 */
#include "platform/session.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include "core/logging.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// An interactive login shell runs the user's startup files, which may hang or wait for input, so
// the wait is limited.
constexpr std::chrono::milliseconds kLoginShellTimeout{8'000};
constexpr std::chrono::milliseconds kNpmPrefixTimeout{10'000};

}  // namespace

// Startup files may print text before env does, so a line counts only when a valid variable name
// stands before its first "=". The value is all that follows: "A=b=c" gives A the value "b=c".
EnvMap parse_env_output(const std::string& text) {
  EnvMap map;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    if (!is_env_var_name(name)) continue;
    // A later line wins, so env's own output replaces a look-alike line printed earlier.
    map[name] = line.substr(eq + 1);
  }
  return map;
}

namespace {
std::atomic<uint64_t> g_login_shell_runs{0};
}  // namespace

uint64_t login_shell_runs() { return g_login_shell_runs.load(); }

EnvMap login_shell_env(const Env& env) {
  // Counted before the start, so a shell that cannot be run is included.
  ++g_login_shell_runs;
  auto logger = log::get("process::unix_env");
  std::string shell = env.get_or_empty("SHELL");
  if (shell.empty()) shell = "/bin/zsh";
  // With -l and -i the shell reads its login and its interactive startup files, as either may
  // extend PATH; -c then prints the result.
  RunSpec spec = RunSpec::of(shell, {"-ilc", "env"});
  spec.timeout = kLoginShellTimeout;
  spec.inherited = &env;
  auto out = run(spec);
  if (!out) {
    logger->warn("cannot run login shell {}: {}; using process environment", redact(shell),
                 redact(out.error().message()));
    return env.vars;
  }
  // A shell that timed out or exited with a failure arrives here as a value, not as an error. Its
  // output may be partial, so none of it is used.
  if (!out->succeeded()) {
    std::string code = out->exit_code ? "Some(" + std::to_string(*out->exit_code) + ")" : "None";
    logger->warn("login shell {} exited with {} (timed out: {}); using process environment", redact(shell), code,
                 out->ending == RunEnding::timed_out ? "true" : "false");
    return env.vars;
  }
  EnvMap map = parse_env_output(out->stdout_text);
  // A map without PATH could not serve lookups, so it counts as a failure even after a clean exit.
  if (!map.count("PATH")) {
    logger->warn("login shell env has no PATH; using process environment");
    return env.vars;
  }
  return map;
}

std::vector<std::string> split_path_list(const std::string& path, Platform platform) {
  const char separator = platform == Platform::windows ? ';' : ':';
  std::vector<std::string> dirs;
  std::istringstream parts(path);
  // To a Unix shell an empty entry means the current directory; here it is skipped, so
  // "/usr/bin::/bin" gives two directories.
  for (std::string dir; std::getline(parts, dir, separator);)
    if (!dir.empty()) dirs.push_back(dir);
  return dirs;
}

std::vector<std::string> executable_names(const std::string& name, Platform platform, std::string_view pathext) {
  if (platform != Platform::windows) return {name};
  std::vector<std::string> extensions;
  std::istringstream parts(std::string(trim(pathext).empty() ? ".COM;.EXE;.BAT;.CMD" : pathext));
  for (std::string ext; std::getline(parts, ext, ';');) {
    ext = ascii_lower(trim(ext));
    if (ext.size() > 1 && ext[0] == '.') extensions.push_back(ext);
  }
  const std::string lower = ascii_lower(name);
  // With the default extensions "codex.CMD" ends in ".cmd" and is returned unchanged, while "node"
  // goes on to become node.com, node.exe, node.bat and node.cmd, in that order.
  for (const auto& ext : extensions)
    if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return {name};
  std::vector<std::string> names;
  for (const auto& ext : extensions) names.push_back(name + ext);
  return names;
}

// Elsewhere than on Windows only a leading "/" counts, so "bin/tool" is still looked up below each
// PATH directory.
bool names_a_path(const std::string& program, Platform platform) {
  if (platform != Platform::windows) return !program.empty() && program[0] == '/';
  return program.find_first_of("\\/") != std::string::npos ||
         (program.size() >= 2 && program[1] == ':');
}

std::optional<std::string> find_on_path(const std::string& name, const std::vector<std::string>& dirs,
                                        Platform platform, std::string_view pathext) {
  const auto names = executable_names(name, platform, pathext);
  // Directories are the outer loop: a .cmd in an earlier directory beats an .exe in a later one.
  for (const auto& dir : dirs) {
    for (const auto& file : names) {
      std::string candidate = path_to_utf8(path_from_utf8(dir) / path_from_utf8(file));
      if (is_regular_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

namespace {

// Set by Windows for the logged-on user and the session rather than kept in
// the environment keys; a new session has them as this process has them.
constexpr const char* kSessionVariables[] = {
    "ALLUSERSPROFILE", "APPDATA", "CLIENTNAME", "CommonProgramFiles", "CommonProgramFiles(x86)",
    "CommonProgramW6432", "COMPUTERNAME", "HOMEDRIVE", "HOMEPATH", "HOMESHARE", "LOCALAPPDATA", "LOGONSERVER",
    "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "PUBLIC", "SESSIONNAME", "SystemDrive",
    "SystemRoot", "USERDOMAIN", "USERDOMAIN_ROAMINGPROFILE", "USERNAME", "USERPROFILE",
};

bool is_path_list_name(const std::string& name) {
  // Windows appends the user value to the machine one for these, replacing for the rest.
  return same_env_name(Platform::windows, name, "Path") || same_env_name(Platform::windows, name, "LibPath") ||
         same_env_name(Platform::windows, name, "Os2LibPath");
}

// One key's values over `vars`: plain ones first, then the expandable ones,
// which may refer to anything set before them (as Windows reads the key).
void apply_key(RegistryEnvironment& registry, RegistryScope scope, EnvMap& vars) {
  auto values = registry.values(scope);
  for (bool expandable : {false, true}) {
    for (const auto& v : values) {
      if (v.expandable != expandable || v.name.empty()) continue;
      std::string text = expandable ? expand_env_references(v.raw, vars) : v.raw;
      auto existing = vars.find(v.name);
      // With a machine Path of "C:\Windows" and a user Path of "D:\bin" the result is
      // "C:\Windows;D:\bin". If the machine key left no Path, or an empty one, the user value
      // stands alone, without a leading ";".
      if (scope == RegistryScope::user && is_path_list_name(v.name) && existing != vars.end() &&
          !existing->second.empty()) {
        existing->second += ";" + text;
      } else if (existing != vars.end()) {
        existing->second = text;
      } else {
        vars.emplace(v.name, text);
      }
    }
  }
}

}  // namespace

// Scans for pairs of "%". With only B set, to "x", the text "%A%B%" becomes "%Ax": A is unknown,
// so its closing "%" is tried again as the start of %B%. "%%" holds no name and stays, as does a
// last unpaired "%".
std::string expand_env_references(std::string_view text, const EnvVars& vars) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    auto it = close > open + 1 ? vars.find(text.substr(open + 1, close - open - 1)) : vars.end();
    if (it != vars.end()) {
      out += it->second;
      i = close + 1;
    } else {
      // Not a set name: its "%" stays, and the closing one may open the next reference.
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

EnvMap windows_session_env(RegistryEnvironment& registry, const Env& own) {
  EnvMap vars(EnvNameLess{Platform::windows});
  // These go in first because registry values may refer to them, as in "%USERPROFILE%\bin". A
  // registry value of the same name replaces the one set here.
  for (const char* name : kSessionVariables)
    if (auto value = own.get(name)) vars.emplace(name, *value);
  // The machine key must come before the user key, whose Path is appended to what is already there
  // and whose other values override.
  apply_key(registry, RegistryScope::machine, vars);
  apply_key(registry, RegistryScope::user, vars);
  return vars;
}

EnvMap fresh_session_env(const Env& env, Platform platform, std::shared_ptr<RegistryEnvironment> registry) {
  if (platform != Platform::windows) return login_shell_env(env);
  if (!registry) registry = make_registry_editor();
  if (!registry) {
    log::get("process")->warn("no registry to read the session environment from; using process environment");
    return env.vars;
  }
  return windows_session_env(*registry, env);
}

const EnvMap& FreshSession::environment() {
  // call_once lets concurrent callers share one lookup; the later ones wait for it and then read
  // the same map. The returned reference is valid as long as the session.
  std::call_once(once_, [this] { fresh_ = fresh_session_env(own_, platform_, registry_); });
  return fresh_;
}

// Searches from cheapest to dearest: our own PATH, then the fresh PATH, then extra_dirs. A hit in
// the first step returns without starting a login shell.
std::optional<FreshSession::Found> FreshSession::find(const std::string& name,
                                                     const std::vector<std::string>& extra_dirs) {
  if (names_a_path(name, platform_)) {
    if (is_regular_file(name)) return Found{name, false};
  } else if (auto own = find_on_path(name, split_path_list(own_.get_or_empty("PATH"), platform_), platform_,
                                     own_.get_or_empty("PATHEXT"))) {
    return Found{*own, false};
  }
  // The fresh map is always usable: it falls back to our own environment.
  const EnvMap& fresh = environment();
  const std::string pathext = fresh.count("PATHEXT") ? fresh.at("PATHEXT") : own_.get_or_empty("PATHEXT");
  if (auto it = fresh.find("PATH"); it != fresh.end())
    if (auto hit = find_on_path(name, split_path_list(it->second, platform_), platform_, pathext))
      return Found{*hit, false};
  // Reached only when both PATHs missed, hence the true flag.
  if (auto hit = find_on_path(name, extra_dirs, platform_, pathext)) return Found{*hit, true};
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
  // A program that ran and failed is still a result and is returned as it is. A missing command is
  // final too; other errors lead to a second attempt with our own environment.
  if (out || out.error().kind == ErrorKind::command_not_found) return out;
  log::get("checks")->debug("fresh-session run of {} failed ({}); using inherited env", redact(spec.program),
                            redact(out.error().message()));
  spec.inherited = &own_;
  return qv::run(spec);
}

std::optional<std::string> which_in_fresh_session(const std::string& name,
                                                  const std::vector<std::string>& extra_dirs,
                                                  const Env& env) {
  // The session lives for this call only, so its environment is not reused by the next one; for
  // several lookups share one FreshSession.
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
  // Joined as text: the platform is a value here, and a Windows build asked
  // about a Unix prefix must not put its own separator in.
  return prefix + (prefix.ends_with('/') ? "" : "/") + "bin";
}

}  // namespace qv
