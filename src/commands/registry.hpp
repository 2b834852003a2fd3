#pragma once
// The command catalogue: every command the page, the browser bridge and `invoke`
// can call is declared once, in its group's file under src/commands/:
//
//   registry.add("plan_path_repair", plan_path_repair_command);
//
// The handler's signature is the declaration of the argument record and the
// result record: `Result<R> handler(const A& args, CommandContext&)`. The
// registry reads A strictly (A::read, built from the json_read helpers), calls
// the handler and writes R with its `to_json`. Events and jobs are declared in
// the third parameter.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/state.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/result.hpp"

namespace qv {

struct CommandContext {
  std::shared_ptr<AppState> state;
  EventSink& events;
};

// What a command announces besides its records.
struct CommandTraits {
  std::vector<std::string> events;  // the events it emits while it runs, or its job emits
  bool job = false;                 // answers {"jobId"} at once; the job reports through `events`
};

// The argument record of a command that takes none; members sent anyway are ignored.
struct NoArgs {
  static NoArgs read(const json&) { return {}; }
};

struct CallOutcome {
  enum class Kind { ok, failed, rejected };
  Kind kind = Kind::ok;
  json value;           // the result (ok) or the error object (failed)
  std::string message;  // plain text when rejected before the command ran
};

// Raised while reading arguments, before a command body runs: the call is refused.
struct ArgumentError {
  std::string message;
};

template <class A>
A read_arguments(const json& args) {
  try {
    return A::read(args);
  } catch (const jr::JsonReadError& e) {
    throw ArgumentError{e.message};
  }
}

// A result record as the page receives it.
template <class R>
json encode_result(const R& value) {
  if constexpr (std::is_same_v<R, json>) {
    return value;
  } else if constexpr (std::is_same_v<R, Unit>) {
    return json(nullptr);
  } else if constexpr (std::is_same_v<R, std::string>) {
    return json(value);
  } else {
    return to_json(value);  // the record's own writer, found beside the record
  }
}

class CommandRegistry {
 public:
  struct Entry {
    std::function<Result<json>(const json& args, CommandContext&)> run;
    CommandTraits traits;
  };

  template <class A, class R>
  void add(const std::string& name, Result<R> (*handler)(const A&, CommandContext&), CommandTraits traits = {}) {
    static_assert(std::is_same_v<decltype(A::read(std::declval<const json&>())), A>,
                  "an argument record has `static A read(const json&)`");
    Entry entry;
    entry.traits = std::move(traits);
    entry.run = [handler](const json& args, CommandContext& context) -> Result<json> {
      const A decoded = read_arguments<A>(args);
      return handler(decoded, context).map([](R&& value) { return encode_result(value); });
    };
    add_entry(name, std::move(entry));
  }

  bool has(const std::string& name) const;
  std::vector<std::string> names() const;  // sorted
  const CommandTraits* traits(const std::string& name) const;

  // Runs one command. Thread-safe: the registry is read-only once built.
  CallOutcome call(const std::string& name, const json& args, CommandContext& context) const;

 private:
  void add_entry(const std::string& name, Entry entry);
  std::map<std::string, Entry> entries_;
};

// Every command of the program.
CommandRegistry build_command_registry();

// Command groups, one file each.
void register_app_commands(CommandRegistry& registry);
void register_check_commands(CommandRegistry& registry);
void register_net_commands(CommandRegistry& registry);
void register_guide_commands(CommandRegistry& registry);
void register_verify_commands(CommandRegistry& registry);
void register_remediate_commands(CommandRegistry& registry);
void register_install_commands(CommandRegistry& registry);
void register_config_commands(CommandRegistry& registry);
void register_probe_commands(CommandRegistry& registry);
void register_docs_commands(CommandRegistry& registry);
void register_report_commands(CommandRegistry& registry);
void register_telemetry_commands(CommandRegistry& registry);
void register_toolkit_commands(CommandRegistry& registry);
void register_launch_commands(CommandRegistry& registry);

}  // namespace qv
