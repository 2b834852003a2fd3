#pragma once
// The interface in an app-style browser window, where the program has no window
// of its own: Microsoft Edge's app mode on Windows (present on every Windows 10
// and 11), else the default browser.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/registry.hpp"

namespace qv::shell {

// Edge's program as its installer registers it (App Paths, the user's before the
// machine's), quotes removed; nothing when no entry names an msedge.exe.
std::optional<std::string> find_edge(RegistryReader& registry);

// Edge's arguments for an app window on `address` with a profile of the
// program's own, so the window neither shares the user's tabs and extensions nor
// asks its first-run questions.
std::vector<std::string> edge_app_arguments(const std::string& address, const std::string& profile_dir);

// The folder of that profile: local data, never a roaming profile.
std::string app_window_profile_dir(const AppPaths& paths);

// Opens `address` in an app window; the opener (the default browser) when this
// platform has no app mode to ask for or Edge cannot be started.
Status open_app_window(const std::string& address, const AppPaths& paths, Opener& opener);

}  // namespace qv::shell
