#pragma once
#include <string>
#include <string_view>

#include "core/env.hpp"

namespace qv::net {

// Proxies come only from HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, each
// in upper or lower case (upper case wins when both are set and non-empty);
// never from the operating system's own network settings.
struct ProxySettings {
  std::string http;      // for http:// URLs
  std::string https;     // for https:// URLs
  std::string all;       // for either, when the scheme's own is unset
  std::string no_proxy;  // comma-separated exceptions, curl's NO_PROXY syntax

  static ProxySettings from_env(const Env& env);

  // The proxy URL for a lower-case scheme, or "" for a direct connection.
  // NO_PROXY is applied per host by the transport.
  std::string for_scheme(std::string_view scheme) const;
};

}  // namespace qv::net
