#include "platform/opener.hpp"

#include "core/redact.hpp"

namespace qv {

bool is_web_link(const std::string& target) {
  return target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0;
}

Status open_web_link(Opener& opener, const std::string& url) {
  if (!is_web_link(url)) return AppError::invalid_input("only http(s) URLs may be opened");
  return opener.open(url);
}

bool is_system_uri_name(const std::string& name) {
  return name == "ms_store_codex_app" || name == "windows_region_settings";
}

Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id) {
  if (platform != Platform::windows)
    return AppError::unsupported("ms-windows-store / ms-settings URIs exist on Windows only");
  if (name == "ms_store_codex_app") return "ms-windows-store://pdp/?productid=" + store_product_id;
  if (name == "windows_region_settings") return std::string("ms-settings:regionformatting");
  return AppError::invalid_input("unknown system page " + redact(name));
}

std::string_view link_route_name(LinkRoute route) {
  switch (route) {
    case LinkRoute::session_bus: return "session_bus";
    case LinkRoute::handler_arguments: return "handler_arguments";
    case LinkRoute::opener_arguments: return "opener_arguments";
  }
  return "opener_arguments";
}

}  // namespace qv
