#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An absolute URL as the WHATWG URL Standard's basic URL parser produces it.
// Every member is already in its serialised, percent-encoded form.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, dotted IPv4 or "[IPv6]"
  std::optional<uint16_t> port;     // absent when none was given or it is the scheme's default
  bool opaque_path = false;         // non-special URL without "/" after the scheme
  std::vector<std::string> path;    // segments; one item holding the whole path when opaque
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // "/a/b", or the opaque path itself.
  std::string pathname() const;
  // The whole URL serialised.
  std::string href() const;
};

bool is_special_scheme(std::string_view scheme);

// Parses an absolute URL (no base). Fails exactly where the standard reports
// failure; input that is not valid UTF-8 is read with U+FFFD replacements.
std::optional<Url> parse_url(std::string_view input);

// Host parsing on its own (special schemes), for callers that compare hosts.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// Whether a parsed URL's serialised host is this machine: "localhost", an IPv4
// literal in 127.0.0.0/8 or "[::1]". Decided on the parsed host, never by a
// prefix of the text: "127.example.test" is a domain like any other.
bool is_loopback_host(std::string_view serialised_host);

}  // namespace qv
