/*
 * Runs the environment checks and assembles their outcomes into one snapshot. A full run starts
 * one thread per check id; each worker turns its check into an outcome, or an empty one on
 * failure, and posts it to a mailbox shared by the threads. The calling thread takes as many
 * messages as there are ids, reports progress as they arrive and files them by slot, so the
 * snapshot keeps the id order whatever finishes first. A single check goes through the same guard
 * without a thread. The context the checks read is built here too, in an order that matters
 * because the later members use the earlier ones.
 */
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/logging.hpp"
#include "checks/checks.hpp"
#include "core/redact.hpp"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t ms_since(Clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Finished checks, in completion order.
class Mailbox {
 public:
  // An empty outcome is posted like a full one: the receiver waits for exactly one message per
  // worker, so a check that stayed silent would leave it blocked.
  void post(size_t slot, std::optional<CheckOutcome> outcome) {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(slot, std::move(outcome));
    ready_.notify_one();
  }
  std::pair<size_t, std::optional<CheckOutcome>> take() {
    std::unique_lock lock(mutex_);
    // The predicate covers both a spurious wakeup and a post made before this wait began; in the
    // second case the queue is already filled and no waiting happens.
    ready_.wait(lock, [&] { return !queue_.empty(); });
    auto item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<size_t, std::optional<CheckOutcome>>> queue_;
};

// A sink that returns false and one that throws a std::exception both end as a logged warning, so
// a lost progress event does not stop the run or change its results.
void emit_progress(EventSink& events, const CheckResult& result) {
  bool sent = false;
  std::string error = "event sink refused the event";
  try {
    sent = events.emit("checks://progress", to_json(result));
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!sent) log::get("checks")->warn("cannot emit checks://progress: {}", error);
}

// A std::exception leaving a thread function would end the whole program, so it is logged with its
// text redacted and becomes an empty outcome.
std::optional<CheckOutcome> run_guarded(CheckId id, CheckContext& ctx) {
  auto start = Clock::now();
  try {
    auto outcome = run_check(id, ctx);
    if (!outcome) return std::nullopt;
    // The id and duration are stamped here for whatever check ran, overwriting anything the check
    // put there.
    outcome->result.id = std::string(check_id_name(id));
    outcome->result.duration_ms = ms_since(start);
    return outcome;
  } catch (const std::exception& e) {
    log::get("checks")->error("check {} failed: {}", check_log_name(id), redact(e.what()));
    return std::nullopt;
  }
}

}  // namespace

EnvSnapshot run_env_checks(CheckContext& ctx, EventSink& events) {
  const auto start = Clock::now();
  const auto& ids = all_check_ids();
  // The workers use this mailbox by reference, so it must outlive them; the join below ensures
  // that. Only slot is captured by value, because the loop changes it while earlier threads may
  // still be starting.
  Mailbox mailbox;
  std::vector<std::thread> workers;
  workers.reserve(ids.size());
  for (size_t slot = 0; slot < ids.size(); ++slot)
    workers.emplace_back([&, slot] { mailbox.post(slot, run_guarded(ids[slot], ctx)); });

  std::vector<std::optional<CheckOutcome>> slots(ids.size());
  // The counter only says how many messages to expect; the position comes from the message. If
  // slot 3 finishes first, it is reported first but stored in slots[3].
  for (size_t received = 0; received < ids.size(); ++received) {
    auto [slot, outcome] = mailbox.take();
    if (outcome) emit_progress(events, outcome->result);
    slots[slot] = std::move(outcome);
  }
  // Destroying a thread that is still joinable terminates the program, so the workers are joined
  // even though their messages are already in.
  for (auto& w : workers) w.join();

  EnvSnapshot snapshot;
  std::vector<CheckStatus> statuses;
  for (size_t slot = 0; slot < ids.size(); ++slot) {
    // A slot is empty when its check threw or when run_check had no answer, as for a network check
    // without an HTTP client. A failure takes its place, so the snapshot has an entry for that id,
    // and its progress event, not sent earlier, goes out now. Its duration counts from the start
    // of the whole run.
    if (!slots[slot]) {
      log::get("checks")->error("check {} task did not report a result", check_log_name(ids[slot]));
      CheckOutcome missing{new_result(CheckStatus::fail, "check.internal_error"), {}, {}};
      missing.result.id = std::string(check_id_name(ids[slot]));
      missing.result.duration_ms = ms_since(start);
      emit_progress(events, missing.result);
      slots[slot] = std::move(missing);
    }
    CheckOutcome& outcome = *slots[slot];
    if (outcome.tool) snapshot.tools.push_back(*outcome.tool);
    if (outcome.env_vars) snapshot.env_vars = *outcome.env_vars;
    statuses.push_back(outcome.result.status);
    // The result is moved out last, after its status has been read for the overall verdict.
    snapshot.checks.push_back(std::move(outcome.result));
  }
  snapshot.os = detect_os_info(ctx.platform, ctx.env, *ctx.os_source);
  snapshot.overall = overall_status(statuses);
  snapshot.generated_at = rfc3339_now();
  return snapshot;
}

CheckResult run_env_check(CheckId id, CheckContext& ctx) {
  auto start = Clock::now();
  auto outcome = run_guarded(id, ctx);
  // The explicit move matters: a member of a local object is not moved automatically on return, so
  // without it the result would be copied.
  if (outcome) return std::move(outcome->result);
  CheckResult missing = new_result(CheckStatus::fail, "check.internal_error");
  missing.id = std::string(check_id_name(id));
  missing.duration_ms = ms_since(start);
  return missing;
}

std::optional<CheckOutcome> run_check(CheckId id, CheckContext& ctx) {
  switch (id) {
    case CheckId::os: return CheckOutcome{check_os(ctx), {}, {}};
    case CheckId::node: return CheckOutcome{check_node(ctx), {}, {}};
    case CheckId::npm: return CheckOutcome{check_npm(ctx), {}, {}};
    case CheckId::codex: return check_tool(ctx, "codex");
    case CheckId::claude_code: return check_tool(ctx, "claude-code");
    case CheckId::env_vars: return check_env_vars(ctx);
    case CheckId::cc_switch: return CheckOutcome{check_cc_switch(ctx), {}, {}};
    case CheckId::codex_app: return CheckOutcome{check_codex_app(ctx), {}, {}};
    case CheckId::windows_terminal: return CheckOutcome{check_windows_terminal(ctx), {}, {}};
    case CheckId::network_npm:
    case CheckId::network_gateway:
    case CheckId::network_github:
      if (!ctx.http) return std::nullopt;
      return CheckOutcome{check_network(ctx, id), {}, {}};
  }
  // The switch has no default, which lets a compiler warn about a newly added id; this line serves
  // only values outside the listed cases.
  return std::nullopt;
}

std::shared_ptr<CheckContext> CheckContext::for_machine(const AppConfig& config, const Env& env,
                                                        std::shared_ptr<const net::HttpClient> http,
                                                        Platform platform) {
  auto ctx = std::make_shared<CheckContext>();
  ctx->http = std::move(http);
  ctx->config = config;
  ctx->env = env;
  ctx->platform = platform;
  ctx->os_source = make_os_version_source(platform);
  if (platform == Platform::macos) ctx->launchd = std::make_shared<LaunchctlProgram>(ctx->env);
  // Set before the session below, which is given this registry along with the environment stored
  // above.
  if (platform == Platform::windows) ctx->registry = make_registry_editor();
  // Finding and running programs is this build's own business, whatever platform's rules are judged.
  ctx->session = std::make_shared<FreshSession>(ctx->env, kBuildPlatform, ctx->registry);
  return ctx;
}

}  // namespace qv
