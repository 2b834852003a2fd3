#pragma once
// What the platform runners share: how a stream's bytes become lines, and the
// run's clock. Not part of the process folder's contract; only its runners use it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "process/runner.hpp"

namespace qv::run_detail {

using Clock = std::chrono::steady_clock;

// After the child's own exit, lines still in the pipes (or written by what it
// left running) are read for at most this long; after our kill, for this long.
inline constexpr std::chrono::milliseconds kDrainAfterExit{750};
inline constexpr std::chrono::milliseconds kDrainAfterKill{250};

// Lines and the running output, handed to the callback as they arrive.
struct Collector {
  RunOutput& output;
  const LineCallback* on_line;
  bool keep = true;

  void line(OutputStream stream, std::string_view raw);
};

// Cuts one stream's bytes into lines; a line may arrive in any number of pieces.
class LineSplitter {
 public:
  explicit LineSplitter(OutputStream stream) : stream_(stream) {}

  void feed(std::string_view bytes, Collector& collector);
  // The stream ended, or the run is over: a last piece without "\n" is a line too.
  void finish(Collector& collector);

 private:
  OutputStream stream_;
  std::string pending_;
};

uint64_t elapsed_ms(Clock::time_point start);

}  // namespace qv::run_detail
