#pragma once
#include <chrono>
#include <memory>

#include "platform/opener.hpp"
#include "app/timeline.hpp"
#include "platform/paths.hpp"
#include "config/app_config.hpp"
#include "core/env.hpp"
#include "net/http_client.hpp"

namespace qv::jobs {
class JobRegistry;
std::shared_ptr<JobRegistry> make_job_registry();
}  // namespace qv::jobs

namespace qv::telemetry {
class Telemetry;
std::shared_ptr<Telemetry> make_unconfigured_telemetry();
}  // namespace qv::telemetry

namespace qv {

// Created once during start-up and shared by every command. Members are
// read-only after creation or carry their own locks.
struct AppState {
  AppConfig config;
  ConfigSource config_source = ConfigSource::bundled;
  Env env;
  AppPaths paths;
  std::string log_dir;  // "" when no log file could be opened
  std::chrono::steady_clock::time_point started = process_start_time();  // the program's load, not this state's
  std::shared_ptr<Opener> opener = make_desktop_opener();
  // Shared by every task; built at start-up (tests may leave them empty).
  std::shared_ptr<const net::HttpClient> http;          // the general client
  std::shared_ptr<const net::HttpClient> gateway_http;  // gateway probes and verification
  // Running jobs (installs, the toolkit) and their cancellation signals.
  std::shared_ptr<jobs::JobRegistry> jobs = jobs::make_job_registry();
  // Opt-in step events and their queue; start-up replaces this unconfigured one.
  std::shared_ptr<telemetry::Telemetry> telemetry = telemetry::make_unconfigured_telemetry();
};

struct StartupOptions {
  Env env;
  std::string resource_dir;
  bool log_to_stderr = false;  // one-shot invocations keep stdout for the result
  bool quiet = false;          // console shows warnings and errors only
};

// Logging, configuration, the HTTP clients and the shared state, in start-up order.
Result<std::shared_ptr<AppState>> start_up(const StartupOptions& options);

}  // namespace qv
