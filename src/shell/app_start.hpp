#pragma once
// What the program needs to run in a browser's app window instead of a window of
// its own: one-use start addresses, knowing when the last page has gone, and
// finding a copy that is already running.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

using SteadyClock = std::chrono::steady_clock;

// One-use codes that a start address carries instead of the bridge's token. A
// browser keeps the address it was started with (its command line, its history);
// the code in it is spent by the first page that trades it for the token, and
// expires soon in any case.
class StartCodes {
 public:
  static constexpr auto kLifetime = std::chrono::minutes(2);
  static constexpr size_t kMaxWaiting = 8;

  // A new code; the oldest waiting one is dropped when too many wait.
  std::string issue(SteadyClock::time_point now = SteadyClock::now());
  // True once for a code that was issued and has not expired.
  bool redeem(const std::string& code, SteadyClock::time_point now = SteadyClock::now());

 private:
  struct Waiting {
    std::string code;
    SteadyClock::time_point issued;
  };
  std::mutex mutex_;
  std::vector<Waiting> waiting_;
};

// When a program that lives in a browser window should end: once no page has
// held the event stream for `grace` (a reload drops the stream for a moment), or
// when no page came at all within `first_wait` (the browser never opened).
class PageWatch {
 public:
  PageWatch(std::chrono::milliseconds grace, std::chrono::milliseconds first_wait,
            SteadyClock::time_point started = SteadyClock::now())
      : grace_(grace), first_wait_(first_wait), last_seen_(started) {}

  // `pages_ever`: how many pages have held a stream so far, so one that came and
  // went between two looks still counts as seen.
  void observe(size_t open_pages, size_t pages_ever, SteadyClock::time_point now = SteadyClock::now());
  bool should_end(SteadyClock::time_point now = SteadyClock::now()) const;

 private:
  std::chrono::milliseconds grace_;
  std::chrono::milliseconds first_wait_;
  bool seen_page_ = false;
  bool open_now_ = false;
  SteadyClock::time_point last_seen_;
};

// The running copy's bridge, in a file only its user can read: a second start
// asks that bridge for a start address instead of starting a second bridge.
struct BridgeNote {
  int port = 0;
  std::string token;
  bool operator==(const BridgeNote&) const = default;
};

std::string bridge_note_text(const BridgeNote& bridge);
std::optional<BridgeNote> parse_bridge_note(const std::string& text);

// The file's place: beside the program's other per-machine data, never in a
// roaming profile.
std::string bridge_note_file(const std::string& cache_dir);

// Held while a start looks for a running copy and, finding none, starts its
// bridge and writes the note: two starts at the same moment (a double click)
// then make one bridge, not two. Released when it goes; a start that cannot
// have it within a few seconds goes on without it.
class StartLock {
 public:
  explicit StartLock(const std::string& cache_dir);
  ~StartLock();
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

 private:
  intptr_t handle_ = -1;
};

// Asks the bridge named in the file for a start address; nothing when no bridge
// answers there (a copy that ended without removing its file).
std::optional<std::string> ask_for_start_address(const BridgeNote& bridge);

}  // namespace qv::shell
