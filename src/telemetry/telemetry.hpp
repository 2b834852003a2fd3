#pragma once
// Opt-in anonymous step events: an in-memory queue posted in JSON batches to
// the configured endpoint by one background sender. Nothing is written to
// disk; a batch that fails twice is dropped. Only events on the allow-list
// (fixed names and values, no free text) are ever queued.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace qv::telemetry {

struct TelemetryEvent {
  std::string name;
  std::optional<std::string> step;
  std::optional<std::string> status;
  std::optional<uint64_t> duration_ms;
  std::optional<std::string> error_class;
  std::optional<std::string> rule_id;
};

// Reads an event as the interface sends it: a missing `name`, or a `step` or
// `errorClass` outside its list, is an error; unknown members are ignored.
Result<TelemetryEvent> event_from_json(const json& value);
// All six members in their order, absent values as null.
json to_json(const TelemetryEvent& event);

// True only for the events the interface is known to send, with values from
// fixed lists: no key, path, user or host name or other free text can pass.
bool event_allowed(const TelemetryEvent& event);

struct TelemetryStatus {
  bool enabled = false;
  bool configured = false;
  uint64_t queued = 0;
  std::string session_id;
};
json to_json(const TelemetryStatus& status);

// `flushIntervalSeconds`, but at least 5 seconds.
std::chrono::seconds flush_interval(uint64_t configured_seconds);

inline constexpr size_t kQueueLimit = 200;
inline constexpr size_t kFlushThreshold = 20;
inline constexpr size_t kBatchSize = 50;
inline constexpr int kBatchesPerFlush = 4;

struct TelemetryOptions {
  std::string endpoint;  // trimmed; empty = telemetry unavailable
  bool enabled = false;  // the configured start value of the opt-in
  std::chrono::milliseconds flush_interval{30'000};
  std::chrono::milliseconds send_timeout{5'000};  // one POST, whole request
  Platform platform = kBuildPlatform;
  std::string arch{kBuildArch};
};
TelemetryOptions options_from_config(const TelemetryConfig& config);

class Telemetry;
// Without an endpoint: accepts nothing, sends nothing.
std::shared_ptr<Telemetry> make_unconfigured_telemetry();

class Telemetry {
 public:
  // `http` may be null (tests without a network): batches are then dropped.
  Telemetry(TelemetryOptions options, std::shared_ptr<const net::HttpClient> http);
  ~Telemetry();
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Queues an allowed event while enabled; never waits for the network.
  void track(const TelemetryEvent& event);
  TelemetryStatus set_enabled(bool enabled);
  TelemetryStatus status() const;

  // Starts the background sender (periodic flush, and flushes asked for by a
  // full enough queue). Does nothing without an endpoint. Returns the interval.
  std::optional<std::chrono::seconds> start();
  // Sends what is queued now, on the calling thread; skipped when a flush runs.
  void flush();
  // Ends the sender without a final flush. Waits at most `limit` for a batch
  // being sent; true when the sender had ended by then.
  bool stop(std::chrono::milliseconds limit);

  // The request body of one batch.
  json batch_body(const std::vector<TelemetryEvent>& events) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv::telemetry
