#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// Where events go: the window, the browser bridge, or stderr for one-shot calls.
// Emitting never throws; a failure is reported as false.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool emit(const std::string& event, const json& payload) = 0;
};

class NullEventSink : public EventSink {
 public:
  bool emit(const std::string&, const json&) override { return true; }
};

// Raised while reading arguments, before a command body runs.
struct ArgumentError {
  std::string message;
};

// Typed access to a command's argument object. Reading a missing or ill-typed
// argument throws ArgumentError with a message naming the argument and command.
class Args {
 public:
  Args(std::string command, const json& object) : command_(std::move(command)), object_(object) {}

  std::string string(const std::string& key) const;
  std::optional<std::string> optional_string(const std::string& key) const;  // absent or null
  bool boolean(const std::string& key) const;
  std::vector<std::string> string_list(const std::string& key) const;
  const json& value(const std::string& key) const;  // any JSON value, must be present
  const json& object(const std::string& key) const;

  // For record arguments decoded elsewhere: wraps their decoder's complaint.
  [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

 private:
  std::string command_;
  const json& object_;
};

// A record argument read strictly by its own reader; a malformed one is refused
// before the command body runs.
template <class T>
T record_argument(const Args& args, const std::string& key, Result<T> (*read)(const json&)) {
  auto record = read(args.object(key));
  if (!record) args.fail(key, record.error().text);
  return std::move(record).value();
}

struct CommandContext {
  std::shared_ptr<AppState> state;
  EventSink& events;
};

using CommandHandler = std::function<Result<json>(const Args&, CommandContext&)>;

struct CallOutcome {
  enum class Kind { ok, failed, rejected };
  Kind kind = Kind::ok;
  json value;           // the result (ok) or the error object (failed)
  std::string message;  // plain text when rejected before the command ran
};

class CommandRegistry {
 public:
  void add(const std::string& name, CommandHandler handler);
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;

  // Runs one command. Thread-safe: the registry is read-only once built.
  CallOutcome call(const std::string& name, const json& args, CommandContext& context) const;

 private:
  std::map<std::string, CommandHandler> handlers_;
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

}  // namespace qv
