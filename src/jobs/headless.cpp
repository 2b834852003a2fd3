/*
 * Lets a one-shot call follow a job from another thread: emit writes each event as a line and
 * records done events by job id, and wait_for sleeps on that record, passing a requested stop on
 * to the registry.
 */
#include "jobs/headless.hpp"

namespace qv::jobs {

namespace {
bool is_done_event(const std::string& event) {
  const std::string suffix = "://done";
  return event.size() > suffix.size() && event.compare(event.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

bool HeadlessJobEvents::emit(const std::string& event, const json& payload) {
  std::lock_guard lock(mutex_);
  out_ << to_json_text(json{{"event", event}, {"payload", payload}}) << '\n' << std::flush;
  if (is_done_event(event) && payload.contains("jobId") && payload["jobId"].is_string()) {
    auto success = payload.find("success");
    // A missing or non-boolean "success" is recorded as a failure.
    finished_[payload["jobId"].get<std::string>()] = success != payload.end() && success->is_boolean() && success->get<bool>();
    changed_.notify_all();
  }
  return static_cast<bool>(out_);
}

void HeadlessJobEvents::request_stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  changed_.notify_all();
}

bool HeadlessJobEvents::wait_for(const std::string& job_id, JobRegistry& jobs) {
  std::unique_lock lock(mutex_);
  bool cancel_sent = false;
  while (!finished_.count(job_id)) {
    if (stop_requested_ && !cancel_sent) {
      cancel_sent = true;
      // The mutex is free during the cancel so the job's thread can still emit. A done event may
      // arrive in that gap, so the loop checks finished_ again before it sleeps.
      lock.unlock();
      // Already finishing is fine: its done event is on the way.
      (void)jobs.cancel(job_id);
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
  return finished_[job_id];
}

std::optional<std::string> started_job_id(const json& result) {
  if (!result.is_object()) return std::nullopt;
  auto id = result.find("jobId");
  if (id == result.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

}  // namespace qv::jobs
