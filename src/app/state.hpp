#pragma once
#include <chrono>
#include <memory>

#include "app/opener.hpp"
#include "app/paths.hpp"
#include "config/app_config.hpp"
#include "core/env.hpp"

namespace qv {

// Created once during start-up and shared by every command. Members are
// read-only after creation or carry their own locks.
struct AppState {
  AppConfig config;
  ConfigSource config_source = ConfigSource::bundled;
  Env env;
  AppPaths paths;
  std::string log_dir;  // "" when no log file could be opened
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::shared_ptr<Opener> opener = std::make_shared<XdgOpener>();
};

struct StartupOptions {
  Env env;
  std::string resource_dir;
  bool log_to_stderr = false;  // one-shot invocations keep stdout for the result
  bool quiet = false;          // console shows warnings and errors only
};

// Logging, configuration and the shared state, in start-up order.
Result<std::shared_ptr<AppState>> start_up(const StartupOptions& options);

}  // namespace qv
