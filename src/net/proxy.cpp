/*
 * Reads the proxy variables from an environment into one settings object, then picks a proxy by
 * URL scheme.
 */
#include "net/proxy.hpp"

#include "core/text.hpp"

namespace qv::net {

namespace {

// The upper-case name wins, but a blank value there falls through to the lower-case one.
std::string first_set(const Env& env, const std::string& upper) {
  for (const std::string& name : {upper, ascii_lower(upper)}) {
    std::string value = trim(env.get_or_empty(name));
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace

ProxySettings ProxySettings::from_env(const Env& env) {
  ProxySettings p;
  p.http = first_set(env, "HTTP_PROXY");
  p.https = first_set(env, "HTTPS_PROXY");
  p.all = first_set(env, "ALL_PROXY");
  p.no_proxy = first_set(env, "NO_PROXY");
  return p;
}

std::string ProxySettings::for_scheme(std::string_view scheme) const {
  // The comparison is case-sensitive, so the scheme must arrive in lower case.
  const std::string& own = scheme == "https" ? https : scheme == "http" ? http : all;
  return own.empty() ? all : own;
}

}  // namespace qv::net
