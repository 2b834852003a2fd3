/*
 * Times a request to each configured npm registry and Node.js mirror, then picks one of each.
 * probe_mirrors runs both lists in parallel, with one thread per entry, and waits for every probe
 * before choosing. Probes and candidates are joined by URL, and an unreachable address is recorded
 * in its probe instead of ending the run. The JSON functions turn the outcome into a report, with
 * URLs passed through shown_url.
 */
#include "net/mirror_probe.hpp"

#include <algorithm>
#include <future>
#include <limits>

#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv::net {

namespace {

constexpr uint64_t kOfficialPreferenceMs = 150;

uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// An unset value becomes an explicit null, so the key is present in the output either way.
json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

json entry_to_json(const MirrorEntry& m) {
  return json{{"id", m.id}, {"url", shown_url(m.url)}, {"downloadPage", shown_url(m.download_page)}};
}

// Compares the exact URL text; if two probes share a URL, the first one is used.
const MirrorProbe* probe_for(const std::vector<MirrorProbe>& probes, const std::string& url) {
  for (const auto& p : probes)
    if (p.url == url) return &p;
  return nullptr;
}

std::vector<MirrorEntry> registry_candidates(const std::vector<MirrorEntry>& registries,
                                             const std::optional<std::string>& excluded) {
  if (!excluded || trim(*excluded).empty()) return registries;
  std::vector<MirrorEntry> kept;
  std::copy_if(registries.begin(), registries.end(), std::back_inserter(kept),
               [&](const MirrorEntry& m) { return m.id != *excluded; });
  // If the exclusion would remove every registry, the full list is returned, so a sole registry
  // stays eligible even when it is the excluded one.
  return kept.empty() ? registries : kept;
}

}  // namespace

json to_json(const MirrorProbe& p) {
  return json{{"id", p.id},
              {"url", shown_url(p.url)},
              {"reachable", p.reachable},
              {"latencyMs", optional_json(p.latency_ms)},
              {"httpStatus", optional_json(p.http_status)},
              {"error", optional_json(p.error)}};
}

json to_json(const MirrorChoice& c) {
  json probes = json::array();
  for (const auto& p : c.probes) probes.push_back(to_json(p));
  return json{{"npmRegistry", entry_to_json(c.npm_registry)},
              {"nodeDist", entry_to_json(c.node_dist)},
              {"probes", std::move(probes)}};
}

Millis probe_timeout(const Mirrors& mirrors) {
  if (mirrors.probe_timeout_ms == 0) return kDefaultProbeTimeout;
  // Capping before the cast to a signed type keeps a huge configured value from becoming a
  // negative timeout; the longest is 2,147,483,647 ms.
  uint64_t capped = std::min<uint64_t>(mirrors.probe_timeout_ms, std::numeric_limits<int32_t>::max());
  return Millis(static_cast<int64_t>(capped));
}

MirrorProbe probe_address(const HttpClient& client, const std::string& id, const std::string& url,
                          Millis timeout) {
  MirrorProbe probe;
  probe.id = id;
  probe.url = url;
  // Started once, before the HEAD, so a server that needs the GET retry is charged for both
  // requests.
  const auto started = std::chrono::steady_clock::now();
  Request request;
  request.method = "HEAD";
  request.url = url;
  request.timeout = timeout;
  auto response = client.send(request);
  if (response && (response->status == 405 || response->status == 501)) {
    request.method = "GET";
    request.body_limit = 0;  // only the status matters
    // The second result replaces the first, so a failed GET makes the address unreachable although
    // the HEAD was answered.
    response = client.send(request);
  }
  if (!response) {
    probe.error = redact(response.error().message());
    probe.certificate_untrusted = is_certificate_failure(response.error());
    // Latency and status stay unset here, and choose_mirror skips such a probe.
    return probe;
  }
  probe.reachable = true;
  probe.latency_ms = elapsed_ms(started);
  probe.http_status = response->status;
  return probe;
}

std::vector<MirrorProbe> probe_entries(const HttpClient& client,
                                       const std::vector<MirrorEntry>& entries, Millis timeout) {
  std::vector<std::future<MirrorProbe>> running;
  for (const auto& entry : entries)
    running.push_back(std::async(std::launch::async, [&client, entry, timeout] {
      return probe_address(client, entry.id, entry.url, timeout);
    }));
  std::vector<MirrorProbe> probes;
  // Collected in launch order rather than finishing order, which keeps the results in list order.
  for (auto& f : running) probes.push_back(f.get());
  return probes;
}

MirrorEntry choose_mirror(const std::vector<MirrorEntry>& candidates,
                          const std::vector<MirrorProbe>& probes, const MirrorEntry& fallback) {
  if (candidates.empty()) return fallback;
  const MirrorEntry* fastest = nullptr;
  const MirrorEntry* official = nullptr;
  uint64_t fastest_ms = 0;
  uint64_t official_ms = 0;
  for (const auto& c : candidates) {
    const MirrorProbe* p = probe_for(probes, c.url);
    if (!p || !p->reachable || !p->latency_ms) continue;
    // Strictly less, so of two equally fast mirrors the one listed first wins.
    if (!fastest || *p->latency_ms < fastest_ms) {
      fastest = &c;
      fastest_ms = *p->latency_ms;
    }
    if (!official && c.id == "official") {
      official = &c;
      official_ms = *p->latency_ms;
    }
  }
  if (!fastest) return candidates.front();
  // The margin is inclusive: with the fastest at 100 ms, an official mirror at 250 ms is chosen
  // and one at 251 ms is not.
  if (official && official_ms <= fastest_ms + kOfficialPreferenceMs) return *official;
  return *fastest;
}

MirrorChoice probe_mirrors(const Mirrors& mirrors, const HttpClient& client,
                           const std::optional<std::string>& excluded_registry) {
  const Millis timeout = probe_timeout(mirrors);
  // Both lists at once: every entry is probed concurrently.
  auto npm_probes = std::async(std::launch::async, [&] {
    return probe_entries(client, mirrors.npm_registries, timeout);
  });
  std::vector<MirrorProbe> node_probes = probe_entries(client, mirrors.node_dist, timeout);

  MirrorChoice choice;
  choice.probes = npm_probes.get();
  // The exclusion is applied only now, so an excluded registry is still probed and still appears
  // in the probe list.
  choice.npm_registry =
      choose_mirror(registry_candidates(mirrors.npm_registries, excluded_registry), choice.probes,
                    MirrorEntry{"official", kOfficialNpmRegistry, ""});
  choice.node_dist = choose_mirror(mirrors.node_dist, node_probes,
                                   MirrorEntry{"official", kOfficialNodeDist, kOfficialNodeDownloadPage});
  // Appended after both choices are made, so the registry choice above matches against npm probes
  // alone.
  choice.probes.insert(choice.probes.end(), node_probes.begin(), node_probes.end());

  std::string avoiding = excluded_registry && !trim(*excluded_registry).empty()
                             ? redact(*excluded_registry) : "-";
  log::get("net")->info("mirror choice: npm={} node={} (avoiding {})", redact(choice.npm_registry.id),
                        redact(choice.node_dist.id), avoiding);
  return choice;
}

}  // namespace qv::net
