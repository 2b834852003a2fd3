// An address typed by the user: the URL parser, host parsing, and the rule
// that turns the address into the base URL a tool uses.
#include "fuzz/target.hpp"
#include "guide/gateway_rules.hpp"
#include "net/url.hpp"

using namespace qv;

QV_FUZZ_TARGET(url) {
  const std::string_view input = fuzz::text(data, size);
  if (auto url = parse_url(input)) {
    // A serialised URL reads back as itself.
    const std::string href = url->href();
    auto again = parse_url(href);
    QV_FUZZ_CHECK("url", again.has_value(), "href does not parse again: " + href);
    QV_FUZZ_CHECK("url", again->href() == href, "href changes when parsed again: " + href + " -> " + again->href());
  }
  parse_host(input, false);
  parse_host(input, true);
  for (GatewayProtocol protocol :
       {GatewayProtocol::responses, GatewayProtocol::chat_completions, GatewayProtocol::anthropic_messages}) {
    UrlPreview preview = effective_url(input, protocol, fuzz::bundled_config());
    to_json_text(to_json(preview));  // as the page receives it
  }
  return 0;
}
