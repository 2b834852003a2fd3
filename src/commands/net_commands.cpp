// Commands of the network service: mirror choice and verified downloads.
#include "commands/registry.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"

namespace qv {

namespace {

constexpr const char* kDownloadProgress = "download://progress";

AppError no_client() { return AppError::network("the HTTP client is not available"); }

Result<json> probe_mirrors(const Args&, CommandContext& ctx) {
  const AppState& s = *ctx.state;
  if (!s.http) return no_client();
  return net::to_json(net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt));
}

Result<json> download_file(const Args& args, CommandContext& ctx) {
  auto request = net::download_request_from_json(args.object("request"));
  if (!request) args.fail("request", request.error().text);

  const AppState& s = *ctx.state;
  net::DownloadContext download;
  download.cache_dir = s.paths.cache_dir;
  download.env = s.env;
  download.shared_client = s.http;
  // A failed emit never fails the download.
  download.on_progress = [&ctx](const net::DownloadProgress& progress) {
    ctx.events.emit(kDownloadProgress, net::to_json(progress));
  };
  auto result = net::download_file(*request, download);
  if (!result) return result.error();
  return net::to_json(*result);
}

}  // namespace

void register_net_commands(CommandRegistry& registry) {
  registry.add("probe_mirrors", probe_mirrors);
  registry.add("download_file", download_file);
}

}  // namespace qv
