#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "net/http_client.hpp"

namespace qv::net {

// Used when the configuration lists no npm registry or no Node.js mirror.
inline constexpr const char* kOfficialNpmRegistry = "https://registry.npmjs.org/";
inline constexpr const char* kOfficialNodeDist = "https://nodejs.org/dist/";
inline constexpr const char* kOfficialNodeDownloadPage = "https://nodejs.org/en/download";

// How long one probe may take when probeTimeoutMs is 0.
inline constexpr Millis kDefaultProbeTimeout{4000};

// The outcome of probing one address.
struct MirrorProbe {
  std::string id;
  std::string url;
  bool reachable = false;                // an HTTP response of any status arrived
  std::optional<uint64_t> latency_ms;    // start of the probe to the final response
  std::optional<uint16_t> http_status;
  std::optional<std::string> error;      // the `network` error message, redacted
  bool certificate_untrusted = false;    // connected, but the server's certificate is not trusted
};
json to_json(const MirrorProbe& probe);

struct MirrorChoice {
  MirrorEntry npm_registry;
  MirrorEntry node_dist;
  std::vector<MirrorProbe> probes;  // npm registries, then Node.js mirrors, in configuration order
};
json to_json(const MirrorChoice& choice);

// probeTimeoutMs, or 4 s when it is 0.
Millis probe_timeout(const Mirrors& mirrors);

// HEAD to the address (GET again when the server answers 405 or 501) through the
// client, with `timeout` for each request. Never fails: a transport failure
// makes the address unreachable.
MirrorProbe probe_address(const HttpClient& client, const std::string& id, const std::string& url,
                          Millis timeout);

// Probes every entry at the same time and waits for all; results keep list order.
std::vector<MirrorProbe> probe_entries(const HttpClient& client,
                                       const std::vector<MirrorEntry>& entries, Millis timeout);

// The choice rule: the reachable candidate with the lowest latency, except that
// "official" wins when it is at most 150 ms slower; the first candidate when none
// is reachable; `fallback` when there is no candidate. Probes match by URL.
MirrorEntry choose_mirror(const std::vector<MirrorEntry>& candidates,
                          const std::vector<MirrorProbe>& probes, const MirrorEntry& fallback);

// Probes all npm registries and Node.js mirrors concurrently and picks one of
// each. An `excluded_registry` id (when not blank) is avoided among the npm
// registries unless it is the only one.
MirrorChoice probe_mirrors(const Mirrors& mirrors, const HttpClient& client,
                           const std::optional<std::string>& excluded_registry);

}  // namespace qv::net
