// Builds without WebKitGTK have no window; the browser bridge takes its place.
#include "shell/window.hpp"

#ifndef QV_HAVE_WEBKIT
namespace qv::shell {
bool window_available() { return false; }
int run_window(std::shared_ptr<AppState>, const CommandRegistry&) { return 1; }
}  // namespace qv::shell
#endif
