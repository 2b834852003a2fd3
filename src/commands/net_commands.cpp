// Commands of the network service: mirror choice and verified downloads.
#include "commands/registry.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"

namespace qv {

namespace {

// Chooses mirrors and downloads files for the page. Mirror probing needs just the config and the
// shared client. A download gets a context filled from the app state, with a size limit looked up
// by the request's kind, and reports its progress as events while the command's own answer is the
// final result.
constexpr const char* kDownloadProgress = "download://progress";

AppError no_client() { return AppError::network("the HTTP client is not available"); }

struct DownloadArgs {
  net::DownloadRequest request;
  static DownloadArgs read(const json& a) {
    return {jr::req_record(a, "", "request", &net::download_request_from_json)};
  }
};

Result<net::MirrorChoice> probe_mirrors(const NoArgs&, CommandContext& ctx) {
  const AppState& s = *ctx.state;
  if (!s.http) return no_client();
  return net::probe_mirrors(s.config.mirrors, *s.http, std::nullopt);
}

Result<net::DownloadResult> download_file(const DownloadArgs& args, CommandContext& ctx) {
  const AppState& s = *ctx.state;
  net::DownloadContext download;
  download.cache_dir = s.paths.cache_dir;
  download.env = s.env;
  download.shared_client = s.http;
  // A request without a kind is looked up under the empty name, so the limit still comes from the
  // config.
  download.max_bytes = s.config.downloads.for_kind(args.request.kind.value_or(""));
  // A failed emit never fails the download.
  download.on_progress = [&ctx](const net::DownloadProgress& progress) {
    // `ctx` is captured by reference, so this callback must not be kept or called after the
    // handler returns.
    ctx.events.emit(kDownloadProgress, net::to_json(progress));
  };
  return net::download_file(args.request, download);
}

}  // namespace

void register_net_commands(CommandRegistry& registry) {
  registry.add("probe_mirrors", probe_mirrors);
  registry.add("download_file", download_file, {.events = {kDownloadProgress}});
}

}  // namespace qv
