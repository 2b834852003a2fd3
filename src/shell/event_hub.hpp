#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/events.hpp"

namespace qv::shell {

// Fans events out to every connected page. Each subscriber has its own queue,
// so a slow page never holds up the command that emits.
class EventHub : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;  // JSON text
  };

  class Subscription {
   public:
    // The next event, or nothing when `wait` passes first or the hub closed.
    std::optional<Event> next(std::chrono::milliseconds wait);
    bool closed();

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Event> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // Ends one subscription at once: its waiting reader wakes, queued events are dropped.
  void end(const std::shared_ptr<Subscription>& subscription);
  void close();  // wakes every subscriber; no further events
  bool emit(const std::string& event, const json& payload) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscribers_;
};

}  // namespace qv::shell
