#pragma once
// Starting and stopping the daemons that test fixtures run beside a test (dbus-daemon, gnome-keyring-daemon): a
// child whose environment, standard streams and log file are chosen by the fixture, which dies with the test process.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

// What a daemon is started with; prepared before fork, so that the child makes only async-signal-safe calls.
struct DaemonSetup {
    std::vector<std::string> argv;  // argv[0] is the program's absolute path
    std::vector<std::string> env;
    int stdin_fd = -1;          // dup'ed to 0 (else /dev/null)
    int stdout_fd = -1;         // dup'ed to 1 (else the log)
    std::filesystem::path log;  // stderr, appended
};

// Starts the daemon. A test process killed outright (a runner's time-out, a crash) takes it along.
quorvane_core::Result<pid_t> spawn_daemon(const DaemonSetup& setup);

// Reads one line from `fd` (an address a daemon prints once it listens), waiting at most until `deadline`; fails
// when the writer closes first.
quorvane_core::Result<std::string> read_daemon_line(int fd, std::chrono::steady_clock::time_point deadline);

// Whether the daemon has exited (reaped here; `pid` becomes -1 then).
bool daemon_exited(pid_t& pid);

// SIGTERM, then SIGKILL when it has not gone within `deadline`; `pid` becomes -1.
void terminate_daemon(pid_t& pid, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The whole content of a file (empty when it cannot be read): the daemons' logs.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace quorvane_testing
