/*
 * Brings the program up in a fixed order and returns the state that the commands share. The paths
 * come first, since the log and the configuration are found through them; the folders are made
 * private before the log is opened in one of them. Configuration and both HTTP clients are
 * obtained before the state is filled, so a state is returned only with all of them in place.
 * Telemetry comes last because it uses the configuration and the general client already stored in
 * the state.
 */
#include <filesystem>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "app/state.hpp"
#include "core/files.hpp"
#include "telemetry/telemetry.hpp"

namespace qv {

namespace {

// The application's own folders hold the log, downloads and settings: they are
// the user's alone. Existing ones are tightened; the data folder of the log is made.
void make_app_dirs_private(const AppPaths& paths) {
  for (const std::string& dir : {paths.config_dir, paths.cache_dir})
    if (is_directory(dir)) make_private_dir(dir);
  // The parent of the log folder is made private only when it bears the application's own
  // identifier. On a layout where the logs sit directly in a shared folder, tightening the parent
  // would lock others out of it.
  const std::filesystem::path log_parent = path_from_utf8(paths.log_dir).parent_path();
  if (path_to_utf8(log_parent.filename()) == kAppIdentifier) make_private_dir(path_to_utf8(log_parent));
}

}  // namespace

Result<std::shared_ptr<AppState>> start_up(const StartupOptions& options) {
  AppPaths paths = resolve_app_paths(kBuildPlatform, options.env, options.resource_dir, read_known_folders());
  make_app_dirs_private(paths);

  log::LogOptions log_options;
  log_options.log_dir = paths.log_dir;
  log_options.console = options.log_to_stderr ? log::ConsoleStream::stderr_stream
                                               : log::ConsoleStream::stdout_stream;
  log_options.console_level = options.quiet ? spdlog::level::warn : spdlog::level::info;
  std::string log_file = log::init(log_options);

  QV_TRY(loaded, load_app_config(paths.resource_dir, paths.config_dir));

  QV_TRY(general, net::HttpClient::create(net::general_client_options(), options.env));
  QV_TRY(gateway, net::HttpClient::create(net::gateway_client_options(), options.env));

  auto state = std::make_shared<AppState>();
  state->http = std::move(*general);
  state->gateway_http = std::move(*gateway);
  state->config = std::move(loaded->config);
  state->config_source = loaded->source;
  state->env = options.env;
  state->paths = paths;
  state->opener = make_desktop_opener(options.env);
  // An empty name from log::init means no log file, and the state must not then point to a log
  // folder.
  state->log_dir = log_file.empty() ? "" : paths.log_dir;
  state->telemetry = std::make_shared<telemetry::Telemetry>(telemetry::options_from_config(state->config.telemetry),
                                                            state->http);
  state->telemetry->start();  // only with an endpoint; it logs its period
  log::get("")->info("{} {} started", kPackageName, kVersion);
  return state;
}

}  // namespace qv
