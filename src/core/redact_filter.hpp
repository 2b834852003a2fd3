#pragma once
#include <string>

namespace qv {

// The `redact` command: reads everything from `in_fd`, removes secrets, writes
// the result to `out_fd`. Returns the process exit code (0, or 1 when reading
// or writing failed). Holds about one copy of the input in memory.
int run_redact_filter(int in_fd, int out_fd);

// The rules in the order they apply, one a line: the pattern, a tab, the
// replacement with "${N}" for group N (the form other regex tools take).
std::string redaction_rules_text();

}  // namespace qv
