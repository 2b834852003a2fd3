#pragma once
#include <csignal>
#include <functional>

namespace qv {

// SIGINT and SIGTERM: blocked in every thread from the start of main, and
// taken by one waiting thread instead of a handler.
sigset_t stop_signal_set();
void block_stop_signals();

// For a one-shot run: a thread waits for SIGINT or SIGTERM, runs the stop
// actions (children killed, partial files removed), flushes the logs and ends
// the process with 128 + the signal number, as a shell expects.
void end_run_on_stop_signals();

// While set, a stop signal is first offered to `take`; when it returns true the
// run goes on (a headless job is cancelled and ends the run itself with its
// done event). Pass an empty function to clear it; that returns once a call of
// the previous one under way has returned (it may refer to the caller's stack).
void take_stop_signals(std::function<bool(int signal)> take);

}  // namespace qv
