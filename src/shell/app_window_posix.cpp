#include "shell/app_window.hpp"

namespace qv::shell {

// The desktop's default browser: Linux has its own window, so this serves only a
// start without one (and macOS until its window comes).
Status open_app_window(const std::string& address, const AppPaths&, Opener& opener) { return opener.open(address); }

}  // namespace qv::shell
