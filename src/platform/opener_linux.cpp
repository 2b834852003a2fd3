#include "platform/opener.hpp"

#include <unistd.h>

#include <chrono>

#include "core/redact.hpp"
#include "platform/start_detached.hpp"

namespace qv {

namespace {

// xdg-open answers within this time when nothing takes the target (no browser, no desktop);
// one still running after it is handing over to a slow program.
constexpr std::chrono::milliseconds kOpenerWait{5000};

}  // namespace

Status XdgOpener::open(const std::string& target) {
  // Tell the caller when nothing can open it, rather than pretending it worked.
  std::string program;
  const std::string dirs = (env_ ? *env_ : Env::from_process()).get_or_empty("PATH");
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/xdg-open";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
      program = candidate;
      break;
    }
    start = end + 1;
  }
  if (program.empty()) return AppError::other("cannot open " + redact(target) + ": xdg-open is not installed");

  // The target is one argument, never parsed by a shell.
  auto outcome = start_detached({.argv = {program, target}}, kOpenerWait);
  if (!outcome) return AppError::other(redact("cannot start xdg-open: " + outcome.error().text));
  // A non-zero exit is an error carrying its message, so the page can offer the link to copy.
  if (!*outcome || (*outcome)->ok()) return ok_status();
  const DetachedEnd& failed = **outcome;
  return AppError::other(redact("cannot open " + target + ": xdg-open " + failed.how() +
                                (failed.message.empty() ? "" : ": " + failed.message)));
}

std::shared_ptr<Opener> make_desktop_opener(std::optional<Env> env) {
  return env ? std::make_shared<XdgOpener>(std::move(*env)) : std::make_shared<XdgOpener>();
}

}  // namespace qv
