// The window lives in a module of its own (libquillmarsh-window.so, built when
// WebKitGTK is available) so that `invoke`, `serve` and the tests never load
// GTK and WebKit. It is loaded only when a window is about to be shown.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "core/logging.hpp"
#include "shell/window.hpp"

namespace qv::shell {

namespace {

using InitFn = bool (*)();
using RunFn = int (*)(std::shared_ptr<AppState>*, const CommandRegistry*);

struct WindowModule {
  InitFn init = nullptr;
  RunFn run = nullptr;
};

const WindowModule& window_module() {
  static const WindowModule module = [] {
    WindowModule m;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return m;
    std::string path = (exe.parent_path() / "libquillmarsh-window.so").string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      log::get("")->warn("no window module: {}", dlerror());
      return m;
    }
    m.init = reinterpret_cast<InitFn>(dlsym(handle, "qv_window_init"));
    m.run = reinterpret_cast<RunFn>(dlsym(handle, "qv_window_run"));
    return m;
  }();
  return module;
}

bool has_display(const Env& env) {
  return !env.get_or_empty("DISPLAY").empty() || !env.get_or_empty("WAYLAND_DISPLAY").empty();
}

}  // namespace

bool window_available(const Env& env) {
  if (!has_display(env)) return false;
  const WindowModule& m = window_module();
  return m.init && m.run && m.init();
}

int run_window(std::shared_ptr<AppState> state, const CommandRegistry& registry) {
  const WindowModule& m = window_module();
  if (!m.run) return 1;
  return m.run(&state, &registry);
}

}  // namespace qv::shell
