// The proxy variables of the machine, reduced to the address traffic goes to:
// what a refused or silent connection in a tool's output is compared with.
#include <algorithm>

#include "core/text.hpp"
#include "net/url.hpp"
#include "verify/diagnosis.hpp"

namespace qv {

namespace {

// "http://user:secret@10.0.0.5:3128/" → "10.0.0.5:3128"; a bare "10.0.0.5:3128" is read as http.
std::optional<std::string> proxy_address(const std::string& value) {
  std::string text = trim(value);
  if (text.empty()) return std::nullopt;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto url = parse_url(text);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  uint16_t port = url->port ? *url->port : url->scheme == "https" ? 443 : url->scheme.starts_with("socks") ? 1080 : 80;
  return *url->host + ":" + std::to_string(port);
}

}  // namespace

std::vector<ProxySetting> proxy_settings(const Env& env) {
  std::vector<ProxySetting> out;
  std::vector<std::string> seen;
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    // On Windows both spellings are one variable: it is reported once.
    auto same = [&](const std::string& earlier) { return same_env_name(env.platform(), earlier, name); };
    if (std::any_of(seen.begin(), seen.end(), same)) continue;
    seen.push_back(name);
    auto value = env.get(name);
    if (!value) continue;
    if (auto address = proxy_address(*value)) out.push_back({name, *address});
  }
  return out;
}

}  // namespace qv
