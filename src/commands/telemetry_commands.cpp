// Opt-in telemetry: the interface reports step events and passes on the user's choice.
#include "commands/registry.hpp"
#include "telemetry/telemetry.hpp"

namespace qv {

namespace {

using namespace telemetry;

// An event that event_from_json cannot decode is rejected here and never reaches track.
struct TrackEventArgs {
  TelemetryEvent event;
  static TrackEventArgs read(const json& a) { return {jr::req_record(a, "", "event", &event_from_json)}; }
};

struct SetEnabledArgs {
  bool enabled;
  static SetEnabledArgs read(const json& a) { return {jr::req_bool(a, "", "enabled")}; }
};

// Answers null once track returns, so the reply tells the caller nothing about delivery.
Result<Unit> track_event_command(const TrackEventArgs& args, CommandContext& c) {
  c.state->telemetry->track(args.event);
  return Unit{};
}

// Answers with the same record as get_telemetry_status, so the caller can show the new state
// without a second call.
Result<TelemetryStatus> set_telemetry_enabled_command(const SetEnabledArgs& args, CommandContext& c) {
  return c.state->telemetry->set_enabled(args.enabled);
}

// Ignores any arguments sent, because NoArgs reads nothing from them.
Result<TelemetryStatus> get_telemetry_status_command(const NoArgs&, CommandContext& c) {
  return c.state->telemetry->status();
}

}  // namespace

void register_telemetry_commands(CommandRegistry& registry) {
  registry.add("track_event", track_event_command);
  registry.add("set_telemetry_enabled", set_telemetry_enabled_command);
  registry.add("get_telemetry_status", get_telemetry_status_command);
}

}  // namespace qv
