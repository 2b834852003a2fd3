#pragma once
// Which terminal-like programs are still running: a terminal opened before an
// installation keeps its old environment, so the verify step names them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/platform.hpp"
#include "platform/process_list.hpp"

namespace qv {

struct TerminalProcess {
  uint32_t pid = 0;
  std::string name;  // display name
};
json to_json(const TerminalProcess& terminal);
json to_json(const std::vector<TerminalProcess>& terminals);

inline constexpr size_t kMaxTerminals = 50;

// The rules on a process list: bundle paths (macOS), names per platform, one
// entry per application (children under a parent of the same name dropped),
// sorted by name then pid, at most kMaxTerminals. `own_pid` and everything it
// started are left out: on Windows every check of a tool's .cmd runs in a
// cmd.exe of ours, often while the scan runs, and that is not the user's window.
std::vector<TerminalProcess> find_terminals(const std::vector<ProcessEntry>& processes, Platform platform,
                                            std::optional<uint32_t> own_pid = std::nullopt);

// Lists the processes and applies the rules, leaving this program's own out;
// a failure is logged and gives an empty list.
std::vector<TerminalProcess> scan_terminals(ProcessList& processes, Platform platform);

}  // namespace qv
