#include <windows.h>
#include <io.h>

#include <cstdio>

#include "app/console.hpp"

namespace qv {

namespace {

bool missing(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// The stream and the C runtime's descriptor behind it both lead to the console,
// since some of the program writes to the descriptor itself.
void reopen(FILE* stream, const char* device, const char* mode, int fd) {
  if (!std::freopen(device, mode, stream)) return;
  if (_fileno(stream) != fd) _dup2(_fileno(stream), fd);
}

}  // namespace

void use_parent_console() {
  const bool no_input = missing(STD_INPUT_HANDLE);
  const bool no_output = missing(STD_OUTPUT_HANDLE);
  const bool no_errors = missing(STD_ERROR_HANDLE);
  // Attached even when the streams were passed on (the console twin passes its
  // own): Ctrl+C in that terminal then reaches this program too.
  if (GetConsoleWindow() != nullptr || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (no_output) reopen(stdout, "CONOUT$", "w", 1);
  if (no_errors) reopen(stderr, "CONOUT$", "w", 2);
  if (no_input) reopen(stdin, "CONIN$", "r", 0);
}

}  // namespace qv
