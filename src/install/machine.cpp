/*
 * Answers the planner's questions about the running machine from the environment, configuration,
 * HTTP client and cache directory handed over in Sources.
 */
#include "install/machine.hpp"

#include "core/files.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"
#include "platform/session.hpp"

namespace qv::install {

// A brew found on PATH wins; the two usual Homebrew locations are tried only after that, for a
// PATH that does not list them.
std::optional<std::string> LocalInstallMachine::find_brew() {
  if (auto on_path = find_on_path("brew", split_path_list(state_.env.get_or_empty("PATH")))) return on_path;
  for (const char* path : {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"})
    if (is_regular_file(path)) return std::string(path);
  return std::nullopt;
}

std::optional<std::string> LocalInstallMachine::find_npm() {
  return which_in_fresh_session("npm", npm_extra_dirs(platform(), state_.env), state_.env);
}

std::optional<std::string> LocalInstallMachine::npm_prefix() { return npm_global_prefix(state_.env); }

std::pair<MirrorEntry, MirrorEntry> LocalInstallMachine::choose_mirrors(const std::optional<std::string>& excluded) {
  if (!state_.http) {
    // No client to probe with: the first configured entries (tests without network).
    const auto& m = state_.config.mirrors;
    // An empty list falls back to the official address, since front() on an empty vector is
    // undefined.
    return {m.npm_registries.empty() ? MirrorEntry{"official", net::kOfficialNpmRegistry, ""} : m.npm_registries.front(),
            m.node_dist.empty() ? MirrorEntry{"official", net::kOfficialNodeDist, net::kOfficialNodeDownloadPage}
                                : m.node_dist.front()};
  }
  auto choice = net::probe_mirrors(state_.config.mirrors, *state_.http, excluded);
  return {choice.npm_registry, choice.node_dist};
}

std::string LocalInstallMachine::download_dir() {
  // An unknown cache directory stays an empty string instead of becoming a path built from
  // nothing; checked_download tests for exactly that and reports an error.
  return state_.cache_dir.empty() ? "" : net::download_dir(state_.cache_dir);
}

}  // namespace qv::install
