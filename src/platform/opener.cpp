/*
 * Checks and builds the text of links before the desktop sees it. Web links pass a prefix test and
 * then go to the caller's Opener, the one place here where something is opened. The mail and
 * system page functions only return a link or an error, leaving the opening to their caller. Error
 * texts that repeat an address or page name pass it through redact first.
 */
#include "platform/opener.hpp"

#include <cctype>

#include "core/redact.hpp"

namespace qv {

bool is_web_link(const std::string& target) {
  return target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0;
}

Status open_web_link(Opener& opener, const std::string& url) {
  if (!is_web_link(url)) return AppError::invalid_input("only http(s) URLs may be opened");
  return opener.open(url);
}

namespace {

bool plain_mail_address(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  auto all_of = [](std::string_view text, std::string_view extra) {
    for (char c : text)
      if (!std::isalnum(static_cast<unsigned char>(c)) && extra.find(c) == std::string_view::npos) return false;
    return true;
  };
  const size_t dot = domain.find('.');
  // The dot test precedes domain.back(), which must not run on an empty domain such as in "name@".
  return all_of(local, "._+-") && all_of(domain, ".-") && dot != std::string_view::npos && dot > 0 &&
         domain.back() != '.';
}

// A UTF-8 text cut to at most `limit` bytes without splitting a character.
std::string cut_utf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // With limit 2, "aé" (61 C3 A9) has a continuation byte at index 2, so end steps back to 1 and
  // "a" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string mail_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;  // every line break becomes one CRLF below
    if (c == '\n') {
      out += "%0D%0A";
    } else if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

Result<std::string> support_mail_link(const std::string& address, const std::string& subject,
                                      const std::string& body) {
  if (!plain_mail_address(address))
    return AppError::invalid_input("the support address is not a plain mail address: " + redact(address));
  // Redaction comes before the cut, because a secret cut in half might no longer be recognised.
  // The limit counts bytes before encoding, so the link can be longer: one newline becomes six
  // characters.
  return "mailto:" + address + "?subject=" + mail_encoded(redact(subject)) +
         "&body=" + mail_encoded(cut_utf8(redact(body), kMaxMailBodyBytes));
}

bool is_system_uri_name(const std::string& name) {
  return name == "ms_store_codex_app" || name == "windows_region_settings";
}

Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id) {
  // Tested before the name, so off Windows even an unknown name yields unsupported.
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
