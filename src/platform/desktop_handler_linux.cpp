// The desktop's handler for a URI scheme, asked through GIO in this process:
// whether anything takes the scheme at all (the desktop database: mimeapps.list
// defaults, then the desktop files' x-scheme-handler types), and a link then
// reaches its program without passing through xdg-open's command line. GIO is
// loaded when first needed; a machine without it (a server) has no desktop
// database to ask, so it knows no handler.
#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/redact.hpp"
#include "platform/opener.hpp"
#include "platform/scheme_handler.hpp"

namespace qv {

namespace {

// GLib's error record, as its header lays it out.
struct GioError {
  uint32_t domain;
  int code;
  char* message;
};

struct Gio {
  void* (*default_for_scheme)(const char* scheme) = nullptr;
  int (*get_boolean)(void* desktop_app_info, const char* key) = nullptr;
  const char* (*get_id)(void* app_info) = nullptr;
  int (*launch_default_for_uri)(const char* uri, void* context, GioError** error) = nullptr;
  void (*unref)(void* object) = nullptr;
  void (*error_free)(GioError* error) = nullptr;
};

const Gio* gio() {
  static Gio loaded;
  static const Gio* usable = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto find = [&](auto& slot, const char* name) { slot = reinterpret_cast<std::decay_t<decltype(slot)>>(::dlsym(handle, name)); };
    find(loaded.default_for_scheme, "g_app_info_get_default_for_uri_scheme");
    find(loaded.get_boolean, "g_desktop_app_info_get_boolean");
    find(loaded.get_id, "g_app_info_get_id");
    find(loaded.launch_default_for_uri, "g_app_info_launch_default_for_uri");
    find(loaded.unref, "g_object_unref");
    find(loaded.error_free, "g_error_free");
    if (loaded.default_for_scheme && loaded.get_boolean && loaded.get_id && loaded.launch_default_for_uri &&
        loaded.unref && loaded.error_free)
      usable = &loaded;
  });
  return usable;
}

// What GIO knows of the scheme's default handler.
struct Handler {
  bool found = false;
  bool bus_activated = false;
  std::string id;  // its desktop file, "cc-switch.desktop"
};

Handler handler_for(const Gio& g, const std::string& scheme) {
  void* info = g.default_for_scheme(scheme.c_str());
  if (!info) return {};
  const char* id = g.get_id(info);
  Handler handler{true, g.get_boolean(info, "DBusActivatable") != 0, id ? id : ""};
  g.unref(info);
  return handler;
}

// The desktop database as GIO reads it.
class DesktopDatabase : public SchemeHandlerSources {
 public:
  std::string desktop_default(const std::string& scheme) override {
    const Gio* g = gio();
    if (!g) return "";
    Handler handler = handler_for(*g, scheme);
    // A handler without a desktop file id is still a handler; name it by its scheme then.
    if (!handler.found) return "";
    return handler.id.empty() ? "x-scheme-handler/" + scheme : handler.id;
  }
};

std::string scheme_of(const std::string& link) {
  size_t colon = link.find(':');
  return colon == std::string::npos ? std::string() : link.substr(0, colon);
}

}  // namespace

std::optional<SchemeHandler> XdgOpener::scheme_handler(const std::string& scheme) {
  DesktopDatabase database;
  return find_scheme_handler(Platform::linux, scheme, database);
}

LinkRoute XdgOpener::secret_link_route(const std::string& scheme) {
  const Gio* g = gio();
  if (!g) return LinkRoute::opener_arguments;
  Handler handler = handler_for(*g, scheme);
  if (!handler.found) return LinkRoute::opener_arguments;
  return handler.bus_activated ? LinkRoute::session_bus : LinkRoute::handler_arguments;
}

Status XdgOpener::open_secret_link(const std::string& link, std::chrono::milliseconds grace) {
  const Gio* g = gio();
  // No handler known to GIO: xdg-open may still know one, and says so when not.
  if (!g || !handler_for(*g, scheme_of(link)).found) return open_confirmed(link, grace);
  GioError* error = nullptr;
  if (g->launch_default_for_uri(link.c_str(), nullptr, &error)) return ok_status();
  std::string why = error && error->message ? error->message : "the handler could not be started";
  if (error) g->error_free(error);
  return AppError::other(redact("cannot open " + scheme_of(link) + " link: " + why));
}

}  // namespace qv
