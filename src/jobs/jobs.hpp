#pragma once
// Background jobs: one registry per program that maps a job id to the job's
// cancellation signal, and the task that runs a job's program on the shared
// workers and reports it through events. Every job kind (installs, the
// toolkit) runs here and names its own two events.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/events.hpp"
#include "process/runner.hpp"

namespace qv::jobs {

class JobRegistry {
 public:
  // Registers a new job; the returned signal stays valid for as long as it is held.
  std::pair<std::string, std::shared_ptr<CancelSignal>> add();
  // Fires the job's signal and returns at once; job_not_found when the id is not registered.
  Status cancel(const std::string& id);
  // The job can no longer be cancelled (its program has ended) ...
  void remove(const std::string& id);
  // ... and its done event is out: only now does it stop counting for wait_until_idle,
  // so whoever waits may tear down the event sink.
  void ended(const std::string& id);

  size_t running() const;
  void cancel_all();
  // True when every job ended, done event sent, within `limit`.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, std::shared_ptr<CancelSignal>> jobs_;
  std::set<std::string> ending_;  // removed, done event not yet out
};

// The names of a job kind's two events.
struct JobEvents {
  std::string output;  // e.g. "install://output"
  std::string done;    // e.g. "install://done"
};

struct JobOutcome {
  std::string job_id;
  bool success = false;
  std::optional<int32_t> exit_code;
  uint64_t duration_ms = 0;
  bool cancelled = false;
  bool timed_out = false;
};
json to_json(const JobOutcome& outcome);

inline constexpr std::chrono::seconds kJobTimeLimit{900};

struct JobSpec {
  std::string label;    // for the log: the target
  std::string display;  // for the log: the command as shown, already redacted
  std::string program;
  std::vector<std::string> args;
  Env env;  // the environment the program inherits: the program's own, no overrides
  std::chrono::milliseconds time_limit = kJobTimeLimit;
  // Which exit codes count as success (0 alone when unset).
  std::function<bool(int32_t)> success_code;
  std::string kind = "install";  // log module
  std::string title = "install";  // the first words of its log lines ("install job …", "codex fast-ui job …")
  bool announce_command = false;  // the first output line is a "system" line with `display`
};

// Runs the job to its end on the calling thread: every output line (redacted)
// as an output event, then the registry entry removed, then exactly one done event.
JobOutcome run_job(const std::string& job_id, const JobSpec& spec, const std::shared_ptr<CancelSignal>& cancel,
                   JobRegistry& registry, EventSink& events, const JobEvents& names);

// Registers a job and runs it on the shared workers; returns its id at once.
// The sink must outlive the job: the program waits for jobs before its sinks go.
std::string start_job(JobSpec spec, std::shared_ptr<JobRegistry> registry, EventSink& events,
                      const JobEvents& names);

}  // namespace qv::jobs
