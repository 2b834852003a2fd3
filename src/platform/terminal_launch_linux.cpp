#include <unistd.h>

#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "platform/start_detached.hpp"
#include "platform/terminal_launch.hpp"

namespace qv {

TerminalFacts machine_terminal_facts(const Env& env) {
  TerminalFacts facts;
  const auto dirs = split_path_list(env.get_or_empty("PATH"));
  facts.find = [dirs](const std::string& name) { return find_on_path(name, dirs); };
  const std::string shell = trim(env.get_or_empty("SHELL"));
  if (!shell.empty() && shell.front() == '/' && ::access(shell.c_str(), X_OK) == 0) facts.shell = shell;
  return facts;
}

Status start_terminal(const TerminalLaunchPlan& plan, std::chrono::milliseconds grace) {
  DetachedStart start{.cwd = plan.dir, .own_session = true, .quiet_stdout = true};
  start.argv = {plan.program};
  start.argv.insert(start.argv.end(), plan.args.begin(), plan.args.end());
  auto outcome = start_detached(start, grace);
  if (!outcome) return AppError::other(redact("cannot start " + plan.program + ": " + outcome.error().text));
  // Still running is a terminal that stays in the foreground (xterm) until the user closes it.
  if (!*outcome || (*outcome)->ok()) return ok_status();
  const DetachedEnd& failed = **outcome;
  return AppError::other(
      redact(plan.terminal + " " + failed.how() + (failed.message.empty() ? "" : ": " + failed.message)));
}

}  // namespace qv
