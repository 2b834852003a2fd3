/*
 * Turns a page's JSON call into a registry call, and the outcome into the JSON the page gets back.
 */
#include "shell/envelope.hpp"

namespace qv::shell {

json envelope(const CallOutcome& outcome) {
  switch (outcome.kind) {
    case CallOutcome::Kind::ok: return {{"ok", true}, {"value", outcome.value}};
    case CallOutcome::Kind::failed: return {{"ok", false}, {"error", outcome.value}};
    case CallOutcome::Kind::rejected: return {{"ok", false}, {"rejected", outcome.message}};
  }
  // Reached only when kind holds none of the three values above; the page still gets a well-formed
  // refusal.
  return {{"ok", false}, {"rejected", "unknown outcome"}};
}

CallOutcome dispatch_request(const CommandRegistry& registry, const json& request, CommandContext& context) {
  // The name is checked before it is read, since indexing a const json with a missing key is
  // undefined.
  if (!request.is_object() || !request.contains("name") || !request["name"].is_string()) {
    CallOutcome refused;
    refused.kind = CallOutcome::Kind::rejected;
    refused.message = "a call needs a command name";
    return refused;
  }
  // By reference: the arguments are never copied on their way to the command.
  static const json no_args = json::object();
  // Only absent args become an empty object; an explicit null is passed on as null.
  auto args = request.find("args");
  return registry.call(request["name"].get<std::string>(), args == request.end() ? no_args : *args, context);
}

}  // namespace qv::shell
