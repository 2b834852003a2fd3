#pragma once
#include <string>

#include "core/json.hpp"

namespace qv {

// Where events go: the window, the browser bridge, or stderr for one-shot calls.
// Emitting never throws; a failure is reported as false.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool emit(const std::string& event, const json& payload) = 0;
};

class NullEventSink : public EventSink {
 public:
  bool emit(const std::string&, const json&) override { return true; }
};

}  // namespace qv
