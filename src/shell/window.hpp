#pragma once
#include <memory>

#include "app/state.hpp"
#include "commands/registry.hpp"

namespace qv::shell {

// True when this build has a window shell and a display to show it on.
bool window_available(const Env& env);

// Shows the window and runs until it is closed. Returns the exit code.
int run_window(std::shared_ptr<AppState> state, const CommandRegistry& registry);

}  // namespace qv::shell
