// Reachability of the npm registries, the company gateway and GitHub.
#include <algorithm>

#include "checks/checks.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "net/url.hpp"
#include "net/mirror_probe.hpp"

namespace qv {

namespace {

using net::MirrorProbe;

const char* const kArrow = " \u2192 ";

CheckResult network_result(CheckStatus status, const char* code, const std::string& target) {
  CheckResult r = new_result(status, code);
  r.params["target"] = shown_url(target);
  return r;
}

// Unreachable, or — when the connection was made and only the certificate failed —
// "certificate not trusted": the cure is the company's root certificate, not the VPN.
const char* failure_code(const MirrorProbe& probe) {
  return probe.certificate_untrusted ? "network.tls_untrusted" : "network.unreachable";
}

// Passes when the official registry answers, warns when only another entry does, and fails when
// none does. With the official one down and the third entry up, the result is a warning whose
// target is that third entry.
CheckResult check_npm_registries(CheckContext& ctx, net::Millis timeout) {
  // A copy, because the official registry is added when the list is empty and the configuration
  // must stay as it was.
  std::vector<MirrorEntry> entries = ctx.config.mirrors.npm_registries;
  if (entries.empty()) entries.push_back({"official", net::kOfficialNpmRegistry, ""});
  auto probes = net::probe_entries(*ctx.http, entries, timeout);

  const MirrorEntry* official = nullptr;
  for (const auto& e : entries)
    if (e.id == "official") {
      official = &e;
      break;
    }
  std::optional<size_t> official_index, first_reachable;
  // Entry i and probe i are treated as the same registry, so both lists must keep the same order.
  for (size_t i = 0; i < probes.size(); ++i) {
    // The official registry is matched by URL, not by id, so an earlier entry with the same URL
    // stands for it, and the first match is kept.
    if (official && entries[i].url == official->url && !official_index) official_index = i;
    if (probes[i].reachable && !first_reachable) first_reachable = i;
  }

  CheckResult r;
  if (official_index && probes[*official_index].reachable)
    r = network_result(CheckStatus::pass, "network.ok", official->url);
  else if (first_reachable)
    r = network_result(CheckStatus::warn, "network.mirror_only", entries[*first_reachable].url);
  else {
    // all_of is true for an empty list, hence the separate emptiness test. One untrusted
    // certificate beside one timeout still counts as unreachable, since the certificate is then
    // not the whole story.
    bool certificates = !probes.empty() && std::all_of(probes.begin(), probes.end(),
                                                       [](const MirrorProbe& p) { return p.certificate_untrusted; });
    r = network_result(CheckStatus::fail, certificates ? "network.tls_untrusted" : "network.unreachable",
                       official ? official->url : net::kOfficialNpmRegistry);
  }
  // Probe lines are added whatever the verdict, so a pass still shows which mirrors failed.
  for (const auto& p : probes) r.details.push_back(probe_line(p));
  return r;
}

// Probes only the root of the gateway's server: a base address with port 8443 and a path is
// reduced to scheme, host, port 8443 and a slash. An answer therefore says nothing about the path
// itself.
CheckResult check_gateway(CheckContext& ctx, net::Millis timeout) {
  const std::string& raw = ctx.config.gateway.base_url;
  std::string trimmed = trim(raw);
  auto url = parse_url(trimmed);
  // Without a host there is nothing to connect to, so the check fails at once and shows the
  // configured text in place of a probe line.
  if (!url || !url->host || url->host->empty()) {
    CheckResult r = network_result(CheckStatus::fail, "network.unreachable", raw);
    r.details.push_back(shown_url(trimmed));
    return r;
  }
  std::string origin = url->scheme + "://" + *url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  origin += "/";
  MirrorProbe probe = net::probe_address(*ctx.http, "gateway", origin, timeout);
  CheckResult r = probe.reachable ? network_result(CheckStatus::pass, "network.ok", origin)
                                  : network_result(CheckStatus::fail, failure_code(probe), origin);
  r.details.push_back(probe_line(probe));
  return r;
}

// The target shown is the plain name; the address actually probed appears only in the detail line.
CheckResult check_github(CheckContext& ctx, net::Millis timeout) {
  MirrorProbe probe = net::probe_address(*ctx.http, "github", ctx.config.cc_switch.releases_api, timeout);
  // Only the CC Switch download needs GitHub, so it being away is a warning.
  CheckResult r = probe.reachable ? network_result(CheckStatus::pass, "network.ok", "GitHub")
                                  : network_result(CheckStatus::warn, failure_code(probe), "GitHub");
  r.details.push_back(probe_line(probe));
  std::string mirror = trim(ctx.config.cc_switch.intranet_mirror);
  // The mirror is offered only when GitHub did not answer, and a mirror that is blank after
  // trimming counts as none.
  if (!probe.reachable && !mirror.empty()) {
    r.params["intranetMirror"] = shown_url(mirror);
    r.details.push_back(shown_url(mirror));
  }
  return r;
}

}  // namespace

// Formats one probe for the details. A reachable probe with status 200 and latency 35 ends in
// "HTTP 200 (35 ms)"; if one of the two values is absent, the other stands alone.
std::string probe_line(const net::MirrorProbe& p) {
  std::string line = p.id + ": " + shown_url(p.url);
  // Being unreachable is decided first, so a status or latency on such a probe is not shown. A
  // dash stands in for an absent or empty error text.
  if (!p.reachable) return line + kArrow + (p.error && !p.error->empty() ? *p.error : "-");
  if (p.http_status && p.latency_ms)
    return line + kArrow + "HTTP " + std::to_string(*p.http_status) + " (" + std::to_string(*p.latency_ms) + " ms)";
  if (p.http_status) return line + kArrow + "HTTP " + std::to_string(*p.http_status);
  if (p.latency_ms) return line + kArrow + std::to_string(*p.latency_ms) + " ms";
  return line;
}

// The three network checks share one timeout, taken from the mirror settings. The last branch
// takes any id that is not npm or gateway; run_check sends only the GitHub one there.
CheckResult check_network(CheckContext& ctx, CheckId id) {
  net::Millis timeout = net::probe_timeout(ctx.config.mirrors);
  switch (id) {
    case CheckId::network_npm: return check_npm_registries(ctx, timeout);
    case CheckId::network_gateway: return check_gateway(ctx, timeout);
    default: return check_github(ctx, timeout);
  }
}

}  // namespace qv
