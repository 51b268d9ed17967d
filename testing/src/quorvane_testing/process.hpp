#pragma once
// Child processes for tests and fixtures: programs run to their end with their output collected (the oracle tools,
// the shells that check generated scripts), and daemons started in the background and stopped again (sshd, the
// account server, the D-Bus and Secret Service daemons).

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number; -1 when the program could not be started
    std::string out;
    std::string err;
};

// Runs `argv` (the program found on PATH) with `input` on its stdin until it ends, collecting stdout and stderr.
// `environment`: the child's whole environment; none inherits the test's own.
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::optional<std::vector<std::string>>& environment = std::nullopt);

// The same, for a program expected to succeed: its stdout, or an error naming the program, its exit status and
// its stderr.
quorvane_core::Result<std::string> run_program(const std::vector<std::string>& argv, std::string_view input = {});

// The executable file `name` names on the test's PATH; an error when there is none.
quorvane_core::Result<std::string> find_program(std::string_view name);

// A process left running in the background.
struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is looked up with find_program when it has no "/"
    // The child's whole environment; none inherits the test's own.
    std::optional<std::vector<std::string>> environment = std::nullopt;
    int stdin_fd = -1;   // becomes its stdin; /dev/null when -1
    int stdout_fd = -1;  // becomes its stdout; the log when -1
    // Appended to by its stderr (and its stdout without `stdout_fd`); when empty they stay the test's own.
    std::filesystem::path log = {};
    // Sent to the child when the test process dies, so that a crashed or killed test leaves no daemon behind.
    int death_signal = SIGTERM;
};

// Starts the child; fails when the program is not found or fork fails. A program that cannot be executed exits
// with status 127.
quorvane_core::Result<pid_t> spawn_child(const ChildSpec& spec);

struct ChildEnd {
    bool killed = false;  // it had to be killed after `grace`
    int status = 0;       // the wait status
};

// Whether the child has ended, without waiting for it: an ended child is reaped and `pid` becomes -1, and -1 counts
// as ended. For a fixture that watches its daemons while it waits for them to become ready.
bool child_exited(pid_t& pid);

// Sends SIGTERM, waits up to `grace` for the child to exit, then SIGKILL, and reaps it.
ChildEnd stop_child(pid_t pid, std::chrono::milliseconds grace);

// Reads from `fd` until a newline and gives what came before it: the line a daemon writes once it is ready (its
// address, its display number). Fails when `deadline` passes or the writer closes its end first.
quorvane_core::Result<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvane_testing
