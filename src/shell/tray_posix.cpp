#include "shell/tray.hpp"

namespace qv::shell {

// Linux has the program's own window; the browser-window start there ends with its page or Ctrl+C.
std::unique_ptr<Tray> show_tray(const std::string&, TrayActions) { return nullptr; }

}  // namespace qv::shell
