#include "guide/cc_switch.hpp"

#include "checks/checks.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "guide/gateway_rules.hpp"
#include "core/scrub.hpp"

namespace qv {

namespace {

std::string_view link_app(GuideTool tool) { return tool == GuideTool::claude_code ? "claude" : "codex"; }

bool has_control_character(std::string_view text) {
  for (char ch : text) {
    // Where char is signed, bytes of non-ASCII UTF-8 text are negative and would count as below
    // 0x20; the cast keeps such names acceptable.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The configured protocol matters for Codex only; Claude Code has a fixed one whatever the
// configuration says.
GatewayProtocol link_protocol(GuideTool tool, const AppConfig& config) {
  return tool == GuideTool::claude_code ? GatewayProtocol::anthropic_messages : config.gateway.protocol;
}

}  // namespace

std::string_view guide_tool_name(GuideTool tool) { return tool == GuideTool::claude_code ? "claude-code" : "codex"; }

// Takes exactly the spellings guide_tool_name gives, case included, so names survive a round trip.
Result<GuideTool> guide_tool_from_name(const std::string& name) {
  if (name == "codex") return GuideTool::codex;
  if (name == "claude-code") return GuideTool::claude_code;
  return AppError::serde("unknown variant `" + name + "`, expected `codex` or `claude-code`");
}

Result<CcSwitchImportRequest> cc_switch_import_request_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    CcSwitchImportRequest r;
    auto tool = guide_tool_from_name(jr::req_str(o, "", "tool"));
    if (!tool) jr::fail(tool.error().text + " at tool");
    r.tool = *tool;
    r.provider_name = jr::req_str(o, "", "providerName");
    r.base_url = jr::req_str(o, "", "baseUrl");
    r.api_key = jr::req_str(o, "", "apiKey");
    // A missing or null model leaves the field at its default, while another non-string value is
    // an error.
    if (const json* model = jr::optional_member(o, "model"); model && !model->is_null())
      r.model = jr::as_string(*model, "model");
    return r;
  });
}

json to_json(const CcSwitchImportPreview& preview) {
  json o = json::object();
  o["displayUrl"] = preview.display_url;
  o["app"] = preview.app;
  o["route"] = link_route_name(preview.route);
  return o;
}

// Works byte by byte, so "A b&é" in UTF-8 becomes "A+b%26%C3%A9". A literal plus turns into %2B
// and cannot be mistaken for a space.
std::string form_urlencode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (keep) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The key arrives twice: request.api_key is the one validated, key_text is the one written into
// the link. That lets the preview pass a mask and still fail on the same bad keys as the real
// import.
Result<std::string> cc_switch_import_link(const CcSwitchImportRequest& request, const AppConfig& config,
                                          std::string_view key_text) {
  const std::string name = trim(request.provider_name);
  if (name.empty()) return AppError::invalid_input("the provider name must not be empty");
  // CC Switch would store a line break or other control character as part of the name.
  if (has_control_character(name)) return AppError::invalid_input("the provider name must not contain control characters");
  if (!validate_api_key(request.api_key).valid) return AppError::invalid_input("the API key has blocking format issues");
  UrlPreview url = effective_url(request.base_url, link_protocol(request.tool, config), config);
  if (url.rule == UrlRule::invalid || url.effective_url.empty())
    return AppError::invalid_input("the base URL is not valid");

  const std::pair<std::string_view, std::string> pairs[] = {
      {"resource", "provider"},
      {"app", std::string(link_app(request.tool))},
      {"name", name},
      {"endpoint", url.effective_url},
      {"apiKey", std::string(key_text)},
  };
  // Names and values are both encoded, so an "&" or "=" inside a value cannot start a new field. A
  // Codex request named "My Lab" begins resource=provider&app=codex&name=My+Lab.
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += form_urlencode(key) + "=" + form_urlencode(value);
  }
  // A blank model is left out altogether instead of being sent as an empty field.
  if (std::string model = trim(request.model); !model.empty()) query += "&model=" + form_urlencode(model);
  return "ccswitch://v1/import?" + query;
}

json to_json(const CcSwitchLinkHandler& handler) {
  json o = json::object();
  // Both fields derive from `program`, so they cannot contradict each other.
  o["available"] = handler.program.has_value();
  o["program"] = handler.program ? json(*handler.program) : json(nullptr);
  return o;
}

CcSwitchLinkHandler cc_switch_link_handler(Opener& opener) {
  auto handler = opener.scheme_handler(kCcSwitchScheme);
  return {handler ? std::optional(handler->program) : std::nullopt};
}

Result<CcSwitchImportPreview> preview_cc_switch_import(const CcSwitchImportRequest& request, const AppConfig& config,
                                                       Opener& opener) {
  // Only the mask is passed as key text, so the link that is returned for display is not built
  // from the full key.
  QV_TRY(link, cc_switch_import_link(request, config, mask_value(request.api_key)));
  return CcSwitchImportPreview{*link, std::string(link_app(request.tool)), opener.secret_link_route(kCcSwitchScheme)};
}

Status open_cc_switch_import(const CcSwitchImportRequest& request, const AppConfig& config, Opener& opener) {
  // The link is built first, so a faulty request reports its own error even when no program takes
  // the scheme.
  QV_TRY(link, cc_switch_import_link(request, config, trim(request.api_key)));
  // Handed to a desktop where nothing takes the scheme, the link is lost while xdg-open or a
  // browser may still report success: with no handler there is nothing to send it to.
  if (!opener.scheme_handler(kCcSwitchScheme))
    return AppError::other("nothing on this computer takes ccswitch:// links: CC Switch is not installed");
  Status opened = opener.open_secret_link(*link, kOpenVerdictWait);
  // The link is never logged or returned; neither is any trace of the key.
  if (!opened) return AppError::other(redact(scrub_secret(opened.error().message(), request.api_key)));
  return ok_status();
}

}  // namespace qv
