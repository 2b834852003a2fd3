#include "app/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/redact.hpp"

extern char** environ;

namespace qv {

Status XdgOpener::open(const std::string& target) {
  // Double fork through sh so that the opener is re-parented and never left
  // as a zombie of ours; the target is passed as an argument, never parsed.
  std::vector<std::string> argv_text = {"/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh",
                                        target};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return AppError::other(redact(std::string("cannot start xdg-open: ") + std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ok_status();
}

bool is_system_uri_name(const std::string& name) {
  return name == "ms_store_codex_app" || name == "windows_region_settings";
}

Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id) {
  if (platform != Platform::windows)
    return AppError::unsupported("ms-windows-store / ms-settings URIs exist on Windows only");
  if (name == "ms_store_codex_app") return "ms-windows-store://pdp/?productid=" + store_product_id;
  if (name == "windows_region_settings") return std::string("ms-settings:regionformatting");
  return AppError::invalid_input("unknown system page " + name);
}

}  // namespace qv
