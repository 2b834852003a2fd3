// Reads one JSON string per line and prints how the URL parser reads it, one
// JSON object per line: {"ok":false} or {"ok":true,"scheme","host","port","href"}
// (host "" when there is none, port "" when absent: the WHATWG URL API's view).
// Used by url_differential.mjs to compare with Node's URL.
#include <iostream>
#include <string>

#include "core/json.hpp"
#include "net/url.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    qv::json out{{"ok", false}};
    const auto input = qv::json::parse(line, nullptr, false);
    if (input.is_string()) {
      if (auto url = qv::parse_url(input.get<std::string>())) {
        out = {{"ok", true},
               {"scheme", url->scheme},
               {"host", url->host.value_or("")},
               {"port", url->port ? std::to_string(*url->port) : ""},
               {"href", url->href()}};
      }
    }
    std::cout << qv::to_json_text(out) << '\n';
  }
  return 0;
}
