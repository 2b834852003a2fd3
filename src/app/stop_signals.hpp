#pragma once
#include <functional>

namespace qv {

// Stop requests: SIGINT and SIGTERM on POSIX, Ctrl+C, Ctrl+Break and the
// console being closed on Windows. They are held from the start of main and
// taken by one waiting thread instead of a handler; the number a request
// reports is its POSIX signal number (2 for an interrupt, 15 otherwise).
void hold_stop_signals();
// Blocks until the next stop request and returns its number (0 when waiting failed).
int wait_for_stop_signal();
// Lets stop requests act as they would by default again (the window's own loop).
void release_stop_signals();

// For a one-shot run: a thread waits for a stop request, runs the stop
// actions (children killed, partial files removed), flushes the logs and ends
// the process with 128 + the signal number, as a shell expects.
void end_run_on_stop_signals();

// While set, a stop request is first offered to `take`; when it returns true the
// run goes on (a headless job is cancelled and ends the run itself with its
// done event). Pass an empty function to clear it; that returns once a call of
// the previous one under way has returned (it may refer to the caller's stack).
void take_stop_signals(std::function<bool(int signal)> take);

}  // namespace qv
