#pragma once
// One real request through the installed tool (opt-in): Codex with `codex exec`, Claude Code with
// `claude -p`, started non-interactively in a new terminal's environment with the configuration the
// tool itself reads. It is the only check that the tool, not just this program, reaches the gateway.
// The key reaches the tool only the way the tool reads it (its own files, or a variable of the new
// terminal): never on a command line, never in the result or the log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "verify/tool_connection.hpp"

namespace qv {

enum class RealRunStatus { answered, failed, timed_out, skipped };
std::string_view real_run_status_name(RealRunStatus status);

// Why a run was not made.
enum class RealRunSkip { none, cli_failed, not_configured };

struct RealToolRun {
  RealRunStatus status = RealRunStatus::skipped;
  RealRunSkip skip = RealRunSkip::none;
  std::string command;                     // shown to the user; the prompt, never a key
  std::optional<std::string> answer;       // answered: the end of the answer, redacted
  std::optional<std::string> output_tail;  // otherwise: the tool's last lines, redacted
  std::optional<uint64_t> duration_ms;     // absent when skipped
  std::chrono::milliseconds time_limit{0};
};
json to_json(const RealToolRun& run);

inline constexpr std::chrono::milliseconds kRealToolTimeout{45'000};
inline constexpr const char* kRealToolPrompt = "Reply with the word pong only.";

// The tool's non-interactive arguments: Codex without a git check and with a read-only sandbox,
// so the one request can change nothing; the prompt last.
std::vector<std::string> real_tool_args(const std::string& tool);

// A run that was not made, and why.
RealToolRun skipped_real_run(const std::string& tool, const std::string& binary, RealRunSkip why);

// Runs `program` (the executable verification found) with the tool's arguments, with exactly the
// new terminal's environment, in an empty scratch folder (no project's instructions are read),
// within `time_limit`. The output is redacted and every secret given is scrubbed from it.
RealToolRun run_real_tool(const std::string& tool, const std::string& program, const std::string& binary,
                          const EnvMap& fresh, const std::vector<std::string_view>& secrets,
                          std::chrono::milliseconds time_limit = kRealToolTimeout);

}  // namespace qv
