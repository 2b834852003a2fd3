#pragma once
// CC Switch's import link: a ccswitch:// URL carrying a provider's name,
// address, key and model. The preview shows it with the key masked; opening
// hands the real link to the desktop, after the user confirmed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/opener.hpp"
#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

enum class GuideTool { codex, claude_code };
std::string_view guide_tool_name(GuideTool tool);
// "codex" or "claude-code"; anything else is refused with the expected values named.
Result<GuideTool> guide_tool_from_name(const std::string& name);

struct CcSwitchImportRequest {
  GuideTool tool = GuideTool::codex;
  std::string provider_name;
  std::string base_url;
  std::string api_key;
  std::string model;  // optional, empty when absent
};
Result<CcSwitchImportRequest> cc_switch_import_request_from_json(const json& value);

struct CcSwitchImportPreview {
  std::string display_url;
  std::string app;  // "codex" or "claude"
  // How the real link would reach CC Switch now: the confirmation says who else
  // on the machine could read it on the way.
  LinkRoute route = LinkRoute::opener_arguments;
};
json to_json(const CcSwitchImportPreview& preview);

inline constexpr const char* kCcSwitchScheme = "ccswitch";

// Whether anything on this machine takes CC Switch's import links, and what: without it the
// one-click import has nothing to reach, whatever an opener would answer.
struct CcSwitchLinkHandler {
  std::optional<std::string> program;  // absent: no handler
};
json to_json(const CcSwitchLinkHandler& handler);
CcSwitchLinkHandler cc_switch_link_handler(Opener& opener);

// application/x-www-form-urlencoded, byte by byte; a space becomes "+".
std::string form_urlencode(std::string_view text);

// The link with `key_text` as the key; fails on a blank name, a name with a
// control character, a key with blocking issues or an address that is not valid.
Result<std::string> cc_switch_import_link(const CcSwitchImportRequest& request, const AppConfig& config,
                                          std::string_view key_text);

Result<CcSwitchImportPreview> preview_cc_switch_import(const CcSwitchImportRequest& request, const AppConfig& config,
                                                       Opener& opener);

// How long the desktop may take to say that nothing handles ccswitch:// links.
inline constexpr std::chrono::milliseconds kOpenVerdictWait{5000};

// Refused, before anything is handed over, when nothing on the machine takes ccswitch:// links.
Status open_cc_switch_import(const CcSwitchImportRequest& request, const AppConfig& config, Opener& opener);

}  // namespace qv
