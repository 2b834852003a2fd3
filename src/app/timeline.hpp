#pragma once
#include <chrono>
#include <string>

// Where the start of the program goes: marks taken on the way to the first
// answered call, printed by the window's smoke test.
namespace qv {

// When the program was loaded (before main), the zero of every figure here.
std::chrono::steady_clock::time_point process_start_time();

// Remembers that `what` (a literal) has just finished; later marks of the same name are ignored.
void mark_startup(const char* what);

// "window module and GTK 112 ms, start-up 121 ms, …": every mark, in order, as time since load.
std::string startup_timeline();

}  // namespace qv
