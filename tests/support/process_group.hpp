#pragma once
#include <sys/types.h>

namespace qv::test {

// Processes of a group that are still alive (zombies waiting for init do not count).
int alive_in_group(pid_t pgid);

// SIGKILL cannot be caught, but the kernel needs a moment to finish off a
// process that is not our child; give the group up to two seconds to be gone.
int alive_in_group_after_kill(pid_t pgid);

}  // namespace qv::test
