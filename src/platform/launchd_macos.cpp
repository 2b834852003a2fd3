// launchctl is a Mac program; the calls are plain child processes, so they run
// (and are tested with a stand-in launchctl) on every build.
#include "platform/launchd.hpp"

#include "core/text.hpp"
#include "process/runner.hpp"

namespace qv {

namespace {
constexpr std::chrono::milliseconds kLaunchctlGetenvTimeout{3'000};
}  // namespace

std::optional<std::string> LaunchctlProgram::getenv(const std::string& name) {
  return launchctl_getenv(name, env_, kLaunchctlGetenvTimeout);
}

std::optional<std::string> launchctl_getenv(const std::string& name, const Env& env,
                                            std::chrono::milliseconds time_limit) {
  RunSpec spec = RunSpec::of("launchctl", {"getenv", name});
  spec.timeout = time_limit;
  spec.inherited = &env;
  auto out = run(spec);
  if (!out || !out->succeeded()) return std::nullopt;
  std::string value = trim(out->stdout_text);
  if (value.empty()) return std::nullopt;
  return value;
}

Status launchctl_unsetenv(const std::string& name, const Env& env, std::chrono::milliseconds time_limit) {
  RunSpec spec = RunSpec::of("launchctl", {"unsetenv", name});
  spec.timeout = time_limit;
  spec.inherited = &env;
  QV_TRY(out, run(spec));
  if (out->succeeded()) return ok_status();
  std::string error = trim(out->stderr_text);
  if (error.empty()) error = run_failure("launchctl", *out, time_limit).message();
  return AppError::other(error);
}

}  // namespace qv
