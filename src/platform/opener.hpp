#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/env.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "platform/scheme_handler.hpp"

namespace qv {

// How a link whose text is secret (an import link holding a key) reaches the
// program that handles its scheme, and so who else on the machine could read it.
enum class LinkRoute {
  session_bus,        // handed over by message: on no command line at all
  handler_arguments,  // the handler is started with the link as its argument
  opener_arguments,   // a helper program (xdg-open) gets it as its argument, then the handler
};
std::string_view link_route_name(LinkRoute route);

// Opens a URL, URI or path with the desktop's default handler.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& target) = 0;
  // The program this machine's register of link handlers names for a scheme. An opener that
  // cannot ask knows none: a link is then never reported as handed over.
  virtual std::optional<SchemeHandler> scheme_handler(const std::string& scheme) {
    (void)scheme;
    return std::nullopt;
  }
  // The route open_secret_link takes for a scheme on this machine now.
  virtual LinkRoute secret_link_route(const std::string& scheme) {
    (void)scheme;
    return LinkRoute::opener_arguments;
  }
  // Opens a link that must not sit on more command lines than the platform
  // makes unavoidable; fails like open_confirmed when nothing handles it.
  virtual Status open_secret_link(const std::string& link, std::chrono::milliseconds grace) {
    return open_confirmed(link, grace);
  }
  // Opens and waits up to `grace` for the handler's verdict, so that "nothing
  // can open this" is reported as a failure; a handler still busy after that
  // counts as opened.
  virtual Status open_confirmed(const std::string& target, std::chrono::milliseconds grace) {
    (void)grace;
    return open(target);
  }
};

// Linux: xdg-open. A missing xdg-open, or one that fails within a few seconds
// (no browser, no desktop), is an error with its message; one still busy after
// that is left to finish in the background, so a slow browser never holds a command.
class XdgOpener : public Opener {
 public:
  // xdg-open is looked up on the given environment's PATH; without one, on the
  // process environment as it is at each call.
  XdgOpener() = default;
  explicit XdgOpener(Env env) : env_(std::move(env)) {}
  // Already waits for the handler's verdict, so open_confirmed needs nothing more.
  Status open(const std::string& target) override;
  // The desktop database's handler, through GIO; none without GIO.
  std::optional<SchemeHandler> scheme_handler(const std::string& scheme) override;
  // Through GIO in this process when the desktop names a handler for the
  // scheme (over D-Bus for a handler that takes links that way), else xdg-open.
  LinkRoute secret_link_route(const std::string& scheme) override;
  Status open_secret_link(const std::string& link, std::chrono::milliseconds grace) override;

 private:
  std::optional<Env> env_;
};

// The desktop's opener for this build: XdgOpener; on Windows ShellExecuteW with
// the "open" verb, which answers at once whether anything handles the target and
// starts the handler with the target on its command line.
std::shared_ptr<Opener> make_desktop_opener(std::optional<Env> env = std::nullopt);

// Web links (http and https) are all the page may hand to the desktop; any
// other target (files, other schemes, options) is refused as invalid input.
bool is_web_link(const std::string& target);
Status open_web_link(Opener& opener, const std::string& url);

// The mail draft to the company's support address: "mailto:" + address + "?subject=…&body=…".
// Subject and body are percent-encoded (UTF-8, everything but the unreserved characters) with
// line breaks sent as CRLF, as mail links want them; a body longer than `kMaxMailBodyBytes` is
// cut at a character boundary. The address must be a plain name@domain (letters, digits and
// ". _ + -" before the "@", letters, digits, "." and "-" after it, with a dot); anything else
// is refused as invalid input, so no header or second recipient can ride along.
inline constexpr size_t kMaxMailBodyBytes = 6000;
Result<std::string> support_mail_link(const std::string& address, const std::string& subject,
                                      const std::string& body);

// What `open_system_uri` opens for a name of the closed set, on a platform.
Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id);

bool is_system_uri_name(const std::string& name);

}  // namespace qv
