#pragma once
#include "commands/registry.hpp"

namespace qv::shell {

// What the page receives for a call, on every channel:
// {"ok": true, "value": …} | {"ok": false, "error": {…}} | {"ok": false, "rejected": "…"}
json envelope(const CallOutcome& outcome);

// Reads {"name": "...", "args": {...}} and runs it through the registry.
CallOutcome dispatch_request(const CommandRegistry& registry, const json& request, CommandContext& context);

}  // namespace qv::shell
