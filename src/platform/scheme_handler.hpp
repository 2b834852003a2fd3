#pragma once
// Whether a program on this machine takes links of a URL scheme (ccswitch://),
// asked of the place each platform records it before a link is offered: a link
// handed to the desktop with nothing to take it is lost, and xdg-open or a
// browser may even report it as opened.
#include <optional>
#include <string>

#include "core/platform.hpp"
#include "platform/registry.hpp"

namespace qv {

// The program that would receive the link, as its platform names it: a desktop
// file id, an application bundle or the command of a URL protocol.
struct SchemeHandler {
  std::string program;
  bool operator==(const SchemeHandler&) const = default;
};

// What each platform's own register of link handlers says about a scheme. One
// machine answers only its own platform's questions; the others stay empty.
class SchemeHandlerSources {
 public:
  virtual ~SchemeHandlerSources() = default;
  // Linux: the desktop database's application for "x-scheme-handler/<scheme>"
  // (mimeapps.list defaults, then the desktop files' MimeType lists); empty when none.
  virtual std::string desktop_default(const std::string& scheme) {
    (void)scheme;
    return "";
  }
  // macOS: the application LaunchServices opens such a link with (its bundle path); empty when none.
  virtual std::string launch_services_default(const std::string& scheme) {
    (void)scheme;
    return "";
  }
  // macOS: LaunchServices remembers applications that were since deleted.
  virtual bool exists(const std::string& path) {
    (void)path;
    return false;
  }
  // Windows: the class keys; null where there is no registry.
  virtual RegistryReader* registry() { return nullptr; }
};

// A scheme name as RFC 3986 allows it (a letter, then letters, digits, "+", "-", ".").
bool is_scheme_name(const std::string& scheme);

// Windows: the user's HKCU\Software\Classes\<scheme>, else HKCR\<scheme>, counts when it
// is a URL protocol — a "URL Protocol" value — with a non-blank shell\open\command.
std::optional<SchemeHandler> windows_url_protocol_handler(RegistryReader& registry, const std::string& scheme);

// The handler the platform's register names for the scheme, or nothing.
std::optional<SchemeHandler> find_scheme_handler(Platform platform, const std::string& scheme,
                                                 SchemeHandlerSources& sources);

}  // namespace qv
