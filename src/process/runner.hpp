#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/result.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kDefaultRunTimeout{20'000};

// What to run. Arguments are passed as they are, never through a shell. On
// Windows a batch file (.cmd, .bat) can only run under cmd.exe: its arguments
// are quoted so that cmd.exe reads them as plain text, and refused where no
// quoting can do that.
struct RunSpec {
  // A name looked up on PATH (on Windows with each PATHEXT extension unless it
  // has one), or a path.
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::chrono::milliseconds timeout = kDefaultRunTimeout;
  EnvVars env;                             // set on top of the inherited environment, by its name rule
  bool clear_env = false;                  // start from nothing but `env`
  // The environment the child inherits; null means this process's own.
  const Env* inherited = nullptr;
  // Off for long streaming runs: lines go to the callback only, so memory stays flat.
  bool keep_output = true;

  static RunSpec of(std::string program, std::vector<std::string> args = {}) {
    RunSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    return spec;
  }
};

enum class RunEnding { exited, timed_out, cancelled };
std::string_view run_ending_name(RunEnding e);

struct RunOutput {
  std::string stdout_text;  // every line followed by "\n"
  std::string stderr_text;
  std::optional<int32_t> exit_code;  // absent when ended by a signal
  uint64_t duration_ms = 0;
  RunEnding ending = RunEnding::exited;

  bool succeeded() const { return ending == RunEnding::exited && exit_code == 0; }
};

enum class OutputStream { stdout_stream, stderr_stream };

// Fired from any thread to stop a run; firing after the run ended has no effect.
class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void fire();
  bool fired() const { return fired_.load(); }
#ifdef _WIN32
  void* event() const { return event_; }  // an event HANDLE, signalled once fired
#else
  int fd() const { return fd_; }  // readable once fired
#endif

 private:
  std::atomic<bool> fired_{false};
#ifdef _WIN32
  void* event_ = nullptr;
#else
  int fd_ = -1;
#endif
};

using LineCallback = std::function<void(OutputStream, const std::string& line)>;

// Runs a program to completion, time-out or cancellation. Fails only when the
// program cannot be started: command_not_found when it does not exist,
// invalid_input for a batch file's argument that cmd.exe would not read as
// text (Windows), io otherwise.
Result<RunOutput> run(const RunSpec& spec);
Result<RunOutput> run_streaming(const RunSpec& spec, const LineCallback& on_line,
                                const CancelSignal* cancel = nullptr);

// The last five lines of `text`, joined with "\n" and redacted.
std::string output_tail(const std::string& text);

// Where `spec.program` would be started from, or the error a run would give.
Result<std::string> resolve_program(const RunSpec& spec);

// Turns an unsuccessful output into command_failed / command_timeout.
AppError run_failure(const std::string& program, const RunOutput& output,
                     std::chrono::milliseconds timeout);

}  // namespace qv
