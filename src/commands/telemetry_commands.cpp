// Opt-in telemetry: the interface reports step events and passes on the user's choice.
#include "commands/registry.hpp"
#include "telemetry/telemetry.hpp"

namespace qv {

namespace {

using namespace telemetry;

Result<json> track_event_command(const Args& args, CommandContext& c) {
  TelemetryEvent event = record_argument(args, "event", &event_from_json);
  c.state->telemetry->track(event);
  return json(nullptr);
}

Result<json> set_telemetry_enabled_command(const Args& args, CommandContext& c) {
  return to_json(c.state->telemetry->set_enabled(args.boolean("enabled")));
}

Result<json> get_telemetry_status_command(const Args&, CommandContext& c) {
  return to_json(c.state->telemetry->status());
}

}  // namespace

void register_telemetry_commands(CommandRegistry& registry) {
  registry.add("track_event", track_event_command);
  registry.add("set_telemetry_enabled", set_telemetry_enabled_command);
  registry.add("get_telemetry_status", get_telemetry_status_command);
}

}  // namespace qv
