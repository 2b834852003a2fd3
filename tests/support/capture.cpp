/*
 * Keeps log lines and emitted events in mutex-guarded vectors, so other threads can write while a
 * test queries; a log capture listens from construction until destruction.
 */
#include "support/capture.hpp"

namespace qv::test {

LogCapture::LogCapture() {
  log::init({});
  // The callback holds this, so the object must stay at one address until the destructor clears
  // the listener.
  log::set_listener([this](spdlog::level::level_enum level, const std::string&, const std::string& msg) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(level, msg);
  });
}

LogCapture::~LogCapture() { log::set_listener(nullptr); }

bool LogCapture::has(const std::string& text) const {
  std::lock_guard lock(mutex_);
  for (const auto& [level, line] : lines_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

bool LogCapture::starts(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  for (const auto& [level, line] : lines_) {
    // Rebuilds the "<level> <message>" form: a warn entry "disk full" becomes "warning disk full",
    // so a prefix must use spdlog's full level names.
    std::string full = std::string(spdlog::level::to_string_view(level).data()) + " " + line;
    if (full.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string LogCapture::warnings() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& [level, line] : lines_)
    if (level >= spdlog::level::warn) all += line + "\n";
  return all;
}

bool RecordingSink::emit(const std::string& event, const json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(event, payload);
  return true;
}

std::vector<std::pair<std::string, json>> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace qv::test
