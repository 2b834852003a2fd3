#pragma once
// The notification-area icon of the program that lives in a browser window
// (Windows): a click opens a window on it again, its menu also quits it. The
// office user has no console to stop it from, and closing the last window ends
// it only after a grace period.
#include <functional>
#include <memory>
#include <string>

namespace qv::shell {

struct TrayActions {
  std::function<void()> open_window;
  std::function<void()> quit;
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// The icon, shown until the returned object goes; null where the platform has none.
// The actions run on the icon's own thread.
std::unique_ptr<Tray> show_tray(const std::string& locale, TrayActions actions);

// The class name of the icon's hidden window, and the command its menu's Quit sends:
// what a test posts to quit the way the menu does.
inline constexpr const wchar_t* kTrayWindowClass = L"QuillmarshVidodivazuTray";
inline constexpr unsigned kTrayQuitCommand = 2;

}  // namespace qv::shell
