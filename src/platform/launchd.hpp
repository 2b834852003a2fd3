#pragma once
// The macOS launchd user environment: what GUI applications inherit.
#include <chrono>
#include <optional>
#include <string>

#include "core/env.hpp"
#include "core/result.hpp"

namespace qv {

class LaunchdEnvironment {
 public:
  virtual ~LaunchdEnvironment() = default;
  virtual std::optional<std::string> getenv(const std::string& name) = 0;
};

// `launchctl getenv NAME` through the runner (3 s), looked up on the given environment's PATH.
class LaunchctlProgram : public LaunchdEnvironment {
 public:
  explicit LaunchctlProgram(const Env& env) : env_(env) {}
  std::optional<std::string> getenv(const std::string& name) override;

 private:
  const Env& env_;
};

// `launchctl getenv NAME` within `time_limit` (the check uses 3 s), looked up
// on the environment's PATH; nothing when it fails or prints only white space.
std::optional<std::string> launchctl_getenv(const std::string& name, const Env& env,
                                            std::chrono::milliseconds time_limit);

// `launchctl unsetenv NAME` within `time_limit`; its error text when it fails.
Status launchctl_unsetenv(const std::string& name, const Env& env, std::chrono::milliseconds time_limit);

}  // namespace qv
