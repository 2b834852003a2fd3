/*
 * Runs a notification-area icon on a thread of its own, since a window's messages reach only the
 * thread that created it. The constructor starts that thread and waits until the window exists or
 * has failed; from then on messages arrive at procedure, which finds the object and passes them to
 * handle. Clicks, menu choices and posted commands end in command, which calls the two actions.
 * The destructor posts WM_CLOSE, which destroys the window, removes the icon and ends the loop,
 * and then joins the thread.
 */
#include <windows.h>
#include <shellapi.h>

#include <future>
#include <thread>

#include "core/logging.hpp"
#include "platform/paths.hpp"
#include "shell/tray.hpp"

namespace qv::shell {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kOpenCommand = 1;
constexpr UINT kIconId = 1;

struct MenuTexts {
  const wchar_t* open;
  const wchar_t* quit;
};

MenuTexts menu_texts(const std::string& locale) {
  // A prefix test: "zh" and "zh-CN" get the Chinese texts, an empty or other locale the English
  // ones.
  if (locale.rfind("zh", 0) == 0) return {L"打开窗口", L"退出"};
  return {L"Open window", L"Quit"};
}

class WindowsTray : public Tray {
 public:
  WindowsTray(const std::string& locale, TrayActions actions) : texts_(menu_texts(locale)), actions_(std::move(actions)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    // After the wait window_ is settled, null if creation failed, so the destructor on another
    // thread can rely on it.
    started.wait();
  }

  ~WindowsTray() override {
    // Posted, because only the thread that created a window may destroy it. The tray must not be
    // destroyed from one of its own actions: they run on the thread joined here.
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(std::promise<void>& ready) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowsTray::procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kTrayWindowClass;
    RegisterClassExW(&window_class);
    // A hidden top-level window, not a message-only one: those miss the broadcast
    // that asks for the icon again after Explorer restarts.
    window_ = CreateWindowExW(0, kTrayWindowClass, L"Quillmarsh Vidodivazu", 0, 0, 0, 0, 0, nullptr, nullptr, module, this);
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (window_) add_icon();
    // Signalled even when there is no window, or the constructor would wait forever.
    ready.set_value();
    if (!window_) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void add_icon() {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kIconId;
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = kIconMessage;
    icon.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wcsncpy(icon.szTip, L"Quillmarsh Vidodivazu", ARRAYSIZE(icon.szTip) - 1);
    // Without a notification area (a session without Explorer) the program still works.
    if (!Shell_NotifyIconW(NIM_ADD, &icon)) log::get("shell")->info("no notification area: the program shows no icon");
  }

  void remove_icon() {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
  }

  void show_menu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOpenCommand, texts_.open);
    AppendMenuW(menu, MF_STRING, kTrayQuitCommand, texts_.quit);
    SetMenuDefaultItem(menu, kOpenCommand, FALSE);
    POINT at;
    GetCursorPos(&at);
    // The menu closes when clicked elsewhere only while its owner is in front.
    SetForegroundWindow(window_);
    // The choice comes back as the return value instead of a WM_COMMAND, and 0 means the menu was
    // dismissed, so no command may have the id 0.
    const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
    DestroyMenu(menu);
    if (chosen) command(chosen);
  }

  void command(UINT id) {
    if (id == kOpenCommand && actions_.open_window) actions_.open_window();
    if (id == kTrayQuitCommand && actions_.quit) actions_.quit();
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kIconMessage) {
      const UINT event = LOWORD(lparam);
      if (event == WM_LBUTTONUP) command(kOpenCommand);
      if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) show_menu();
      return 0;
    }
    // Until the message is registered the field is 0, which is also WM_NULL; without the second
    // test such a message would add the icon again.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      add_icon();
      return 0;
    }
    switch (message) {
      case WM_COMMAND: command(LOWORD(wparam)); return 0;
      case WM_CLOSE: DestroyWindow(window_); return 0;
      case WM_DESTROY:
        remove_icon();
        PostQuitMessage(0);
        return 0;
      default: return DefWindowProcW(window_, message, wparam, lparam);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // CreateWindowExW sends messages before it returns, so the object it was given as its last
    // argument is stored here, and window_ with it, for handle to use at once. Messages that come
    // before WM_NCCREATE find no object and get the default handling.
    if (message == WM_NCCREATE) {
      auto* self = static_cast<WindowsTray*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = window;
    }
    auto* self = reinterpret_cast<WindowsTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
  }

  MenuTexts texts_;
  TrayActions actions_;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Tray> show_tray(const std::string& locale, TrayActions actions) {
  return std::make_unique<WindowsTray>(locale, std::move(actions));
}

}  // namespace qv::shell
