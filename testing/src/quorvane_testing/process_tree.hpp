#pragma once
// Processes as /proc lists them: for a check on what a program (or a daemon) has started.

#include <sys/types.h>

#include <vector>

namespace quorvane_testing {

// Every process id.
std::vector<pid_t> all_pids();
// The parent of `pid`; -1 once it is gone.
pid_t parent_of(pid_t pid);
// Every process below `pid`: its children, theirs, and so on (an orphan re-parented to init is no longer among them).
std::vector<pid_t> descendants_of(pid_t pid);

}  // namespace quorvane_testing
