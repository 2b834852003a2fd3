// The Windows program shows its interface through the browser bridge for now;
// a WebView2 window would come in behind this same interface.
#include "shell/window.hpp"

namespace qv::shell {

bool window_available(const Env&) { return false; }

int run_window(std::shared_ptr<AppState>, const CommandRegistry&) { return 1; }

}  // namespace qv::shell
