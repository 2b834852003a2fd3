/*
 * Runs a program as a background job and reports it through an event sink. start_job registers an
 * id with its cancel signal and hands the work to the shared workers, where run_job streams the
 * output, works out the outcome and sends the done event. The registry's mutex guards two sets:
 * jobs that can still be cancelled, and jobs whose done event is not out yet. A job passes through
 * add, remove and ended in that order, and waiting for idle needs both sets empty.
 */
#include "jobs/jobs.hpp"

#include <exception>

#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "core/worker_pool.hpp"

namespace qv::jobs {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms(Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

json output_event(const std::string& job_id, std::string_view stream, const std::string& line) {
  return json{{"jobId", job_id}, {"stream", stream}, {"line", line}};
}

}  // namespace

std::shared_ptr<JobRegistry> make_job_registry() { return std::make_shared<JobRegistry>(); }

std::pair<std::string, std::shared_ptr<CancelSignal>> JobRegistry::add() {
  auto signal = std::make_shared<CancelSignal>();
  std::lock_guard lock(mutex_);
  std::string id = random_uuid();
  while (jobs_.count(id)) id = random_uuid();
  jobs_[id] = signal;
  return {id, signal};
}

Status JobRegistry::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return AppError::job_not_found(id);
  it->second->fire();
  return ok_status();
}

void JobRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Only an id that was still registered moves to ending_, so a second call for the same job, as
  // start_job's handler may make, changes nothing.
  if (jobs_.erase(id)) ending_.insert(id);
}

void JobRegistry::ended(const std::string& id) {
  std::lock_guard lock(mutex_);
  jobs_.erase(id);
  ending_.erase(id);
  if (jobs_.empty() && ending_.empty()) idle_.notify_all();
}

size_t JobRegistry::running() const {
  std::lock_guard lock(mutex_);
  // Jobs in ending_ are not counted here, though they still hold up wait_until_idle.
  return jobs_.size();
}

void JobRegistry::cancel_all() {
  std::lock_guard lock(mutex_);
  // Entries stay registered after the signal; each leaves when its own run ends.
  for (auto& [id, signal] : jobs_) signal->fire();
}

bool JobRegistry::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return jobs_.empty() && ending_.empty(); });
}

json to_json(const JobOutcome& o) {
  return json{{"jobId", o.job_id},
              {"success", o.success},
              {"exitCode", o.exit_code ? json(*o.exit_code) : json(nullptr)},
              {"durationMs", o.duration_ms},
              {"cancelled", o.cancelled},
              {"timedOut", o.timed_out}};
}

JobOutcome run_job(const std::string& job_id, const JobSpec& spec, const std::shared_ptr<CancelSignal>& cancel,
                   JobRegistry& registry, EventSink& events, const JobEvents& names) {
  // Declared first, so it runs last: the job stops counting only once all it held
  // (its logger too) is let go, so a program that waits for its jobs may then end.
  // When something broke underneath, start_job's handler sends the done event and ends it.
  struct EndsTheJob {
    JobRegistry& registry;
    const std::string& id;
    // Taken on entry to run_job: a normal return finds the same count and calls ended, while an
    // exception leaving run_job makes it one higher, so the entry is left to the handler.
    int unwinding = std::uncaught_exceptions();
    ~EndsTheJob() {
      if (std::uncaught_exceptions() == unwinding) registry.ended(id);
    }
  } ends_the_job{registry, job_id};
  auto logger = log::get(spec.kind);
  const auto started = Clock::now();
  JobOutcome outcome;
  outcome.job_id = job_id;
  // Sends the line as given, without redacting it, so text passed here must be redacted already.
  auto system_line = [&](const std::string& line) { events.emit(names.output, output_event(job_id, "system", line)); };
  if (spec.announce_command) system_line(spec.display);

  RunSpec run = RunSpec::of(spec.program, spec.args);
  run.timeout = spec.time_limit;
  run.inherited = &spec.env;
  run.keep_output = false;  // a job may print for many minutes: lines go out as events only
  auto result = run_streaming(
      run,
      [&](OutputStream stream, const std::string& line) {
        events.emit(names.output,
                    output_event(job_id, stream == OutputStream::stdout_stream ? "stdout" : "stderr", redact(line)));
      },
      cancel.get());

  // A program that could not be run keeps the default outcome: success false and exitCode null.
  // The done event below still goes out.
  if (!result) {
    std::string text = redact(result.error().message());
    logger->warn("{} job {} could not run: {}", spec.title, job_id, text);
    system_line(text);
  } else {
    outcome.cancelled = result->ending == RunEnding::cancelled;
    outcome.timed_out = result->ending == RunEnding::timed_out;
    // A cancelled or timed-out run gets no exit code, so it can never count as a success below,
    // whatever success_code accepts.
    if (result->ending == RunEnding::exited) outcome.exit_code = result->exit_code;
    if (outcome.cancelled) system_line("cancelled");
    if (outcome.timed_out)
      logger->warn("{} job {} timed out after {} ms", spec.title, job_id, result->duration_ms);
    const auto is_success = spec.success_code ? spec.success_code : [](int32_t code) { return code == 0; };
    // Exit code 3 fails under the default rule but succeeds when success_code accepts 3.
    outcome.success = outcome.exit_code && is_success(*outcome.exit_code);
  }
  outcome.duration_ms = elapsed_ms(started);
  logger->info("{} job {} finished: success={} exit_code={} cancelled={} ({} ms)", spec.title, job_id,
               outcome.success, outcome.exit_code ? std::to_string(*outcome.exit_code) : "none", outcome.cancelled,
               outcome.duration_ms);
  // From here a cancel gets job_not_found, while wait_until_idle keeps waiting until the done
  // event has been sent.
  registry.remove(job_id);
  events.emit(names.done, to_json(outcome));
  return outcome;
}

std::string start_job(JobSpec spec, std::shared_ptr<JobRegistry> registry, EventSink& events,
                      const JobEvents& names) {
  // Registering comes before queueing, so a cancel finds the job even while it waits for a worker.
  auto [added_id, added_cancel] = registry->add();
  log::get(spec.kind)->info("{} job {} ({}) started: {}", spec.title, added_id, spec.label, spec.display);
  // Named copies: clang 14 cannot capture structured bindings.
  auto task = [id = added_id, spec = std::move(spec), registry, cancel = added_cancel, &events, names] {
    try {
      run_job(id, spec, cancel, *registry, events, names);
    } catch (const std::exception& e) {
      // The page waits for a done event: it comes even when something broke underneath.
      log::get(spec.kind)->error("{} job {} failed: {}", spec.title, id, redact(e.what()));
      registry->remove(id);
      JobOutcome failed;
      failed.job_id = id;
      events.emit(names.done, to_json(failed));
      // Comes after the done event, because a waiter released by this call may tear down the sink.
      registry->ended(id);
    }
  };
  shared_workers().run(std::move(task));
  // The job may already have finished by the time the caller gets this id.
  return added_id;
}

}  // namespace qv::jobs
