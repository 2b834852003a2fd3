#include "app/logging.hpp"
#include "app/state.hpp"

namespace qv {

Result<std::shared_ptr<AppState>> start_up(const StartupOptions& options) {
  AppPaths paths = resolve_app_paths(kBuildPlatform, options.env, options.resource_dir);

  log::LogOptions log_options;
  log_options.log_dir = paths.log_dir;
  log_options.console = options.log_to_stderr ? log::ConsoleStream::stderr_stream
                                               : log::ConsoleStream::stdout_stream;
  log_options.console_level = options.quiet ? spdlog::level::warn : spdlog::level::info;
  std::string log_file = log::init(log_options);

  auto loaded = load_app_config(paths.resource_dir, paths.config_dir);
  if (!loaded) return loaded.error();

  auto general = net::HttpClient::create(net::general_client_options(), options.env);
  if (!general) return general.error();
  auto gateway = net::HttpClient::create(net::gateway_client_options(), options.env);
  if (!gateway) return gateway.error();

  auto state = std::make_shared<AppState>();
  state->http = std::move(*general);
  state->gateway_http = std::move(*gateway);
  state->config = std::move(loaded->config);
  state->config_source = loaded->source;
  state->env = options.env;
  state->paths = paths;
  state->log_dir = log_file.empty() ? "" : paths.log_dir;
  log::get("")->info("{} {} started", kPackageName, kVersion);
  return state;
}

}  // namespace qv
