/*
 * Maps command names to type-erased handlers and runs them for callers. Startup code calls
 * build_command_registry, which lets each command group add its handlers. After that, call looks
 * up a name, normalises the arguments, runs the stored closure and folds the ways it can end into
 * one CallOutcome. Text that may quote the caller passes through redact before it is logged or
 * returned as a message.
 */
#include "commands/registry.hpp"

#include "core/logging.hpp"
#include "core/redact.hpp"

namespace qv {

// Adding a name twice replaces the earlier entry without an error, so names must be unique across
// all command groups.
void CommandRegistry::add_entry(const std::string& name, Entry entry) { entries_[name] = std::move(entry); }

bool CommandRegistry::has(const std::string& name) const { return entries_.count(name) > 0; }

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

// The pointer refers into entries_, so it must not outlive the registry; an unknown name gives
// nullptr.
const CommandTraits* CommandRegistry::traits(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second.traits;
}

CallOutcome CommandRegistry::call(const std::string& name, const json& args, CommandContext& context) const {
  CallOutcome outcome;
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    outcome.kind = CallOutcome::Kind::rejected;
    outcome.message = "command " + redact(name) + " not found";
    return outcome;
  }
  if (!args.is_object() && !args.is_null()) {
    outcome.kind = CallOutcome::Kind::rejected;
    outcome.message = "invalid args for command `" + name + "`: expected a JSON object";
    return outcome;
  }
  // Null arguments become {}, so the closure always gets an object. The static is built once and
  // then only read, so concurrent calls can share it.
  static const json empty = json::object();
  try {
    // Argument decoding happens inside run, so both bad arguments and handler faults surface
    // within this try.
    Result<json> result = it->second.run(args.is_null() ? empty : args, context);
    if (result) {
      outcome.value = std::move(result.value());
    } else {
      outcome.kind = CallOutcome::Kind::failed;
      outcome.value = result.error().to_object();
    }
  } catch (const ArgumentError& e) {
    // Refusals quote the caller's arguments: what was pasted may hold a key.
    outcome.kind = CallOutcome::Kind::rejected;
    // ArgumentError does not derive from std::exception, so it needs its own handler.
    outcome.message = redact("invalid args for command `" + name + "`: " + e.message);
  } catch (const std::exception& e) {
    // A fault inside a command must not end the program.
    const std::string what = redact(e.what());
    log::get("")->error("command {} failed unexpectedly: {}", redact(name), what);
    outcome.kind = CallOutcome::Kind::failed;
    outcome.value = AppError::other("internal error: " + what).to_object();
  }
  return outcome;
}

CommandRegistry build_command_registry() {
  CommandRegistry registry;
  register_app_commands(registry);
  register_check_commands(registry);
  register_net_commands(registry);
  register_guide_commands(registry);
  register_verify_commands(registry);
  register_remediate_commands(registry);
  register_install_commands(registry);
  register_config_commands(registry);
  register_probe_commands(registry);
  register_docs_commands(registry);
  register_report_commands(registry);
  register_telemetry_commands(registry);
  register_toolkit_commands(registry);
  register_launch_commands(registry);
  return registry;
}

}  // namespace qv
