#include "platform/scheme_handler.hpp"

#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The program of a command line: its first word, quoted or not.
std::string program_of(const std::string& command) {
  std::string text = trim(command);
  if (text.starts_with('"')) {
    size_t end = text.find('"', 1);
    return text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  size_t space = text.find(' ');
  return space == std::string::npos ? text : text.substr(0, space);
}

}  // namespace

bool is_scheme_name(const std::string& scheme) {
  if (scheme.empty() || !letter(scheme[0])) return false;
  for (char c : scheme)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::optional<SchemeHandler> windows_url_protocol_handler(RegistryReader& registry, const std::string& scheme) {
  // HKCR merges the user's classes over the machine's; the user's own key is asked first
  // because a per-user install (CC Switch's) writes only there.
  for (const char* root : {"HKCU\\Software\\Classes\\", "HKCR\\"}) {
    const std::string key = root + scheme;
    // Without this value Windows does not treat the class as a link scheme at all.
    if (!registry.value(key, "URL Protocol")) continue;
    auto command = registry.value(key + "\\shell\\open\\command", "");
    if (!command || trim(*command).empty()) continue;
    return SchemeHandler{redact(program_of(*command))};
  }
  return std::nullopt;
}

std::optional<SchemeHandler> find_scheme_handler(Platform platform, const std::string& scheme,
                                                 SchemeHandlerSources& sources) {
  if (!is_scheme_name(scheme)) return std::nullopt;
  switch (platform) {
    case Platform::linux: {
      std::string id = trim(sources.desktop_default(scheme));
      if (id.empty()) return std::nullopt;
      return SchemeHandler{redact(id)};
    }
    case Platform::macos: {
      std::string app = trim(sources.launch_services_default(scheme));
      // An application in the Trash, or one deleted since, still answers LaunchServices' question.
      if (app.empty() || app.find("/.Trash/") != std::string::npos || !sources.exists(app)) return std::nullopt;
      return SchemeHandler{redact(app)};
    }
    case Platform::windows: {
      RegistryReader* registry = sources.registry();
      if (!registry) return std::nullopt;
      return windows_url_protocol_handler(*registry, scheme);
    }
    default: return std::nullopt;
  }
}

}  // namespace qv
