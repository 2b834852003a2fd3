#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "core/redact.hpp"
#include "platform/opener.hpp"
#include "platform/registry.hpp"
#include "platform/scheme_handler.hpp"

namespace qv {

namespace {

// ShellExecute's own codes (32 and below) for why nothing was opened.
std::string shell_execute_reason(INT_PTR code) {
  switch (code) {
    case 0:
    case SE_ERR_OOM: return "out of memory";
    case SE_ERR_FNF: return "the file was not found";
    case SE_ERR_PNF: return "the folder was not found";
    case SE_ERR_ACCESSDENIED: return "access was denied";
    case ERROR_BAD_FORMAT: return "not a valid program";
    case SE_ERR_SHARE: return "the file is in use";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return "no program is set to open it";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return "the program that opens it did not answer";
    case SE_ERR_DLLNOTFOUND: return "a library the program needs is missing";
    default: return "error " + std::to_string(code);
  }
}

class ShellExecuteOpener : public Opener {
 public:
  Status open(const std::string& target) override {
    // Some handlers are shell extensions that need COM on the calling thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = utf8_to_wide(target);
    auto code = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    if (code > 32) return ok_status();
    return AppError::other(redact("cannot open " + target + ": " + shell_execute_reason(code)));
  }
  // The registered handler's command line receives the link ("%1").
  LinkRoute secret_link_route(const std::string&) override { return LinkRoute::handler_arguments; }
  // The URL protocol class keys: for an unknown scheme ShellExecute may show Windows' "look for
  // an app" dialog instead of failing, so its answer does not tell whether CC Switch is there.
  std::optional<SchemeHandler> scheme_handler(const std::string& scheme) override {
    ClassKeys classes{make_registry_reader()};
    return find_scheme_handler(Platform::windows, scheme, classes);
  }

 private:
  struct ClassKeys : SchemeHandlerSources {
    explicit ClassKeys(std::shared_ptr<RegistryReader> reader) : reader(std::move(reader)) {}
    RegistryReader* registry() override { return reader.get(); }
    std::shared_ptr<RegistryReader> reader;
  };
};

}  // namespace

std::shared_ptr<Opener> make_desktop_opener(std::optional<Env>) { return std::make_shared<ShellExecuteOpener>(); }

}  // namespace qv
