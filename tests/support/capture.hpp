#pragma once
// Captures what a test wants to look at afterwards: log lines and events.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "commands/registry.hpp"

namespace qv::test {

// Log lines ("<level> <message>") written while the capture is alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool has(const std::string& text) const;           // any line containing text
  bool starts(const std::string& prefix) const;      // any line starting with prefix
  std::string warnings() const;                      // warning and error messages, one a line

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<spdlog::level::level_enum, std::string>> lines_;
};

class RecordingSink : public EventSink {
 public:
  bool emit(const std::string& event, const json& payload) override;
  std::vector<std::pair<std::string, json>> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

}  // namespace qv::test
