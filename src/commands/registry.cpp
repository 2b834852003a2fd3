#include "commands/registry.hpp"

#include "app/logging.hpp"
#include "core/redact.hpp"

namespace qv {

namespace {
std::string type_name(const json& v) { return v.type_name(); }
}  // namespace

void Args::fail(const std::string& key, const std::string& reason) const {
  throw ArgumentError{"invalid args `" + key + "` for command `" + command_ + "`: " + reason};
}

const json& Args::value(const std::string& key) const {
  auto it = object_.find(key);
  if (it == object_.end()) fail(key, "command " + command_ + " missing required key " + key);
  return *it;
}

std::string Args::string(const std::string& key) const {
  const json& v = value(key);
  if (!v.is_string()) fail(key, "invalid type: " + type_name(v) + ", expected a string");
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_string(const std::string& key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(key, "invalid type: " + type_name(*it) + ", expected a string or null");
  return it->get<std::string>();
}

bool Args::boolean(const std::string& key) const {
  const json& v = value(key);
  if (!v.is_boolean()) fail(key, "invalid type: " + type_name(v) + ", expected a boolean");
  return v.get<bool>();
}

std::vector<std::string> Args::string_list(const std::string& key) const {
  const json& v = value(key);
  if (!v.is_array()) fail(key, "invalid type: " + type_name(v) + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) fail(key, "invalid type: " + type_name(item) + ", expected a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const json& Args::object(const std::string& key) const {
  const json& v = value(key);
  if (!v.is_object()) fail(key, "invalid type: " + type_name(v) + ", expected a map");
  return v;
}

void CommandRegistry::add(const std::string& name, CommandHandler handler) {
  handlers_[name] = std::move(handler);
}

bool CommandRegistry::has(const std::string& name) const { return handlers_.count(name) > 0; }

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

CallOutcome CommandRegistry::call(const std::string& name, const json& args,
                                  CommandContext& context) const {
  CallOutcome outcome;
  auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    outcome.kind = CallOutcome::Kind::rejected;
    outcome.message = "command " + redact(name) + " not found";
    return outcome;
  }
  if (!args.is_object() && !args.is_null()) {
    outcome.kind = CallOutcome::Kind::rejected;
    outcome.message = "invalid args for command `" + name + "`: expected a JSON object";
    return outcome;
  }
  const json empty = json::object();
  try {
    Args reader(name, args.is_null() ? empty : args);
    Result<json> result = it->second(reader, context);
    if (result) {
      outcome.value = std::move(result.value());
    } else {
      outcome.kind = CallOutcome::Kind::failed;
      outcome.value = result.error().to_object();
    }
  } catch (const ArgumentError& e) {
    // Refusals quote the caller's arguments: what was pasted may hold a key.
    outcome.kind = CallOutcome::Kind::rejected;
    outcome.message = redact(e.message);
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
  return registry;
}

}  // namespace qv
