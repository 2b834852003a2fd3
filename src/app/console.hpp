#pragma once

namespace qv {

// The Windows program is a windowed program, so that starting it from the Start
// menu shows no console window. Run from a terminal with a subcommand (invoke,
// redact, serve), it writes to that terminal: where it was given no standard
// streams of its own, it takes the parent's console. Nothing to do elsewhere.
void use_parent_console();

}  // namespace qv
