#pragma once
// `invoke` of a command that starts a job: the job's events go to standard
// error as they come, and the program ends only after the job's done event.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "core/events.hpp"
#include "jobs/jobs.hpp"

namespace qv::jobs {

class HeadlessJobEvents : public EventSink {
 public:
  explicit HeadlessJobEvents(std::ostream& out) : out_(out) {}

  // Prints one JSON line per event and remembers every job's completion.
  bool emit(const std::string& event, const json& payload) override;

  // Asks the waiting job to stop (Ctrl+C, SIGTERM); safe from any thread.
  void request_stop();

  // Waits for the job's done event, cancelling it once a stop was requested.
  // True when the job succeeded.
  bool wait_for(const std::string& job_id, JobRegistry& jobs);

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, bool> finished_;  // job id → success
  bool stop_requested_ = false;
};

// The job a command's result names, if any ({"jobId": "…"}).
std::optional<std::string> started_job_id(const json& result);

}  // namespace qv::jobs
