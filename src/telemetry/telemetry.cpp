// The telemetry queue and its sender.
#include "telemetry/telemetry.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/logging.hpp"
#include "platform/paths.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"

namespace qv::telemetry {

namespace {

using Clock = std::chrono::steady_clock;

auto logger() { return log::get("telemetry"); }

// How one delivery attempt ended: delivered, an answer outside 200-299, or no answer.
struct Attempt {
  bool delivered = false;
  std::optional<uint16_t> status;
  std::string failure;  // "network error: <kind>" when there was no answer
};

}  // namespace

// Everything the sender thread needs; it holds its own reference, so the
// thread may outlive the Telemetry object when closing does not wait for it.
struct Telemetry::Shared {
  TelemetryOptions options;
  std::shared_ptr<const net::HttpClient> http;
  std::string session_id = random_uuid();
  std::atomic<bool> enabled{false};

  mutable std::mutex queue_mutex;  // held only to add, take or count
  std::deque<TelemetryEvent> queue;

  std::mutex flush_permit;  // taken without waiting: one flush at a time

  std::mutex wake_mutex;  // guards the sender's wake-up reasons
  std::condition_variable wake;
  bool flush_requested = false;
  bool stopping = false;
  bool sender_running = false;
  std::condition_variable sender_ended;

  json batch_body(const std::vector<TelemetryEvent>& events) const {
    json list = json::array();
    for (const auto& e : events) list.push_back(to_json(e));
    return json{{"sessionId", session_id},
                {"appVersion", kVersion},
                {"platform", platform_name(options.platform)},
                {"arch", options.arch},
                {"events", std::move(list)}};
  }

  std::vector<TelemetryEvent> take_batch() {
    std::lock_guard lock(queue_mutex);
    const size_t n = std::min(queue.size(), kBatchSize);
    std::vector<TelemetryEvent> batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    return batch;
  }

  void clear_queue() {
    std::lock_guard lock(queue_mutex);
    queue.clear();
  }

  Attempt post(const std::string& body) const {
    Attempt attempt;
    if (!http) {
      attempt.failure = "network error: unknown";
      return attempt;
    }
    net::Request request;
    request.method = "POST";
    request.url = options.endpoint;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = options.send_timeout;
    request.body_limit = 0;  // the answer's body is never read
    net::TransportFailure failure;
    auto response = http->send(request, &failure);
    if (!response) {
      attempt.failure = "network error: " + std::string(failure_kind(failure.kind));
      return attempt;
    }
    attempt.status = response->status;
    attempt.delivered = response->status >= 200 && response->status <= 299;
    return attempt;
  }

  // The kind words of the log line; redirects and statuses count as "request".
  static std::string_view failure_kind(net::TransportKind kind) {
    switch (kind) {
      case net::TransportKind::timeout: return "timeout";
      case net::TransportKind::connect:
      case net::TransportKind::certificate: return "connect";
      case net::TransportKind::body: return "body";
      case net::TransportKind::request:
      case net::TransportKind::redirect:
      case net::TransportKind::status: return "request";
      default: return "unknown";
    }
  }

  void send_batch(const std::vector<TelemetryEvent>& batch) {
    const std::string body = to_json_text(batch_body(batch));
    Attempt first = post(body);
    if (first.delivered) return;
    if (first.status) {
      logger()->debug("telemetry: dropped {} events, endpoint answered {}", batch.size(), *first.status);
      return;
    }
    Attempt second = post(body);  // one immediate second attempt, no more
    if (second.delivered) return;
    const std::string second_text =
        second.status ? "http " + std::to_string(*second.status) : "transport: " + second.failure;
    logger()->debug("telemetry: dropped {} events after retry ({}; {})", batch.size(), first.failure, second_text);
  }

  bool is_stopping() {
    std::lock_guard lock(wake_mutex);
    return stopping;
  }

  void flush() {
    std::unique_lock permit(flush_permit, std::try_to_lock);
    if (!permit.owns_lock()) return;
    if (options.endpoint.empty()) {
      clear_queue();
      return;
    }
    for (int i = 0; i < kBatchesPerFlush && !is_stopping(); ++i) {
      auto batch = take_batch();
      if (batch.empty()) break;
      send_batch(batch);
    }
  }

  // The sender: a flush every interval (counted from the end of the last
  // periodic one), and at once when the queue asks for it.
  void run_sender() {
    auto next = Clock::now() + options.flush_interval;
    std::unique_lock lock(wake_mutex);
    while (!stopping) {
      wake.wait_until(lock, next, [&] { return stopping || flush_requested; });
      if (stopping) break;
      const bool periodic = !flush_requested;
      flush_requested = false;
      if (periodic && Clock::now() < next) continue;
      lock.unlock();
      flush();
      lock.lock();
      if (periodic) next = Clock::now() + options.flush_interval;
    }
    sender_running = false;
    sender_ended.notify_all();
  }

  void request_flush() {
    std::lock_guard lock(wake_mutex);
    flush_requested = true;
    wake.notify_all();
  }
};

TelemetryOptions options_from_config(const TelemetryConfig& config) {
  TelemetryOptions o;
  o.endpoint = trim(config.endpoint);
  o.enabled = config.enabled && !o.endpoint.empty();
  o.flush_interval = flush_interval(config.flush_interval_seconds);
  return o;
}

Telemetry::Telemetry(TelemetryOptions options, std::shared_ptr<const net::HttpClient> http)
    : shared_(std::make_shared<Shared>()) {
  options.endpoint = trim(options.endpoint);
  shared_->enabled = options.enabled && !options.endpoint.empty();
  shared_->options = std::move(options);
  shared_->http = std::move(http);
}

Telemetry::~Telemetry() { stop(std::chrono::milliseconds(0)); }

void Telemetry::track(const TelemetryEvent& event) {
  Shared& s = *shared_;
  if (!s.enabled) return;
  if (!event_allowed(event)) {
    // Only the name is safe to mention if it is one of ours; say nothing of the values.
    logger()->debug("telemetry: an event outside the allowed names and values was dropped");
    return;
  }
  size_t queued = 0;
  {
    std::lock_guard lock(s.queue_mutex);
    if (s.queue.size() >= kQueueLimit) {
      queued = kQueueLimit;  // full: the new event is dropped, a flush makes room
    } else {
      s.queue.push_back(event);
      queued = s.queue.size();
    }
  }
  if (queued >= kFlushThreshold) s.request_flush();
}

TelemetryStatus Telemetry::set_enabled(bool enabled) {
  Shared& s = *shared_;
  s.enabled = enabled && !s.options.endpoint.empty();
  if (!s.enabled) s.clear_queue();  // what was not sent yet is never sent
  return status();
}

TelemetryStatus Telemetry::status() const {
  const Shared& s = *shared_;
  TelemetryStatus st;
  st.enabled = s.enabled;
  st.configured = !s.options.endpoint.empty();
  {
    std::lock_guard lock(s.queue_mutex);
    st.queued = s.queue.size();
  }
  st.session_id = s.session_id;
  return st;
}

std::optional<std::chrono::seconds> Telemetry::start() {
  auto shared = shared_;
  if (shared->options.endpoint.empty()) return std::nullopt;
  {
    std::lock_guard lock(shared->wake_mutex);
    if (shared->sender_running || shared->stopping) return std::nullopt;
    shared->sender_running = true;
  }
  auto interval = std::chrono::duration_cast<std::chrono::seconds>(shared->options.flush_interval);
  logger()->info("telemetry periodic flush every {}s", interval.count());
  std::thread([shared] { shared->run_sender(); }).detach();
  return interval;
}

void Telemetry::flush() { shared_->flush(); }

bool Telemetry::stop(std::chrono::milliseconds limit) {
  Shared& s = *shared_;
  std::unique_lock lock(s.wake_mutex);
  s.stopping = true;
  s.wake.notify_all();
  // A batch on the wire ends within its own time limit; closing does not wait that long.
  return s.sender_ended.wait_for(lock, limit, [&] { return !s.sender_running; });
}

json Telemetry::batch_body(const std::vector<TelemetryEvent>& events) const { return shared_->batch_body(events); }

std::shared_ptr<Telemetry> make_unconfigured_telemetry() {
  return std::make_shared<Telemetry>(TelemetryOptions{}, nullptr);
}

}  // namespace qv::telemetry
