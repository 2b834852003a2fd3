/*
 * Copies each emitted event into the queue of every current subscriber, where that subscriber's
 * reader waits for it. The hub's mutex guards the list and each subscription's mutex its own
 * queue; where both are held, the hub's is taken first.
 */
#include "shell/event_hub.hpp"

#include <algorithm>

namespace qv::shell {

namespace {
// A page that stops reading does not make us hold its events forever.
constexpr size_t kMaxQueuedEvents = 10'000;
}  // namespace

// Events queued before a close are still handed out. Nothing comes back both on a timeout and once
// a closed queue is drained; closed() tells the two apart.
std::optional<EventHub::Event> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  Event e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

bool EventHub::Subscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_ && queue_.empty();
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto s = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(s);
  return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscription), subscribers_.end());
}

// Leaving the list first matters: emit holds the hub's mutex while it delivers, so nothing can
// refill the queue after the clear.
void EventHub::end(const std::shared_ptr<Subscription>& subscription) {
  unsubscribe(subscription);
  std::lock_guard lock(subscription->mutex_);
  subscription->queue_.clear();
  subscription->closed_ = true;
  subscription->ready_.notify_all();
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    std::lock_guard inner(s->mutex_);
    s->closed_ = true;
    s->ready_.notify_all();
  }
}

bool EventHub::emit(const std::string& event, const json& payload) {
  Event e{event, to_json_text(payload)};
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) {
    std::lock_guard inner(s->mutex_);
    // With 10,000 events waiting, the next one pushes out the oldest.
    if (s->queue_.size() >= kMaxQueuedEvents) s->queue_.pop_front();
    s->queue_.push_back(e);
    s->ready_.notify_one();
  }
  return true;
}

}  // namespace qv::shell
