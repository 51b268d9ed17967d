#pragma once
// Running one command on an extra session channel of an authenticated connection.
//
// `RemoteConnection` is the direct path: a borrowed view of the connection that opens its own channel, writes the
// stdin, sends end-of-file and gathers stdout, stderr and the exit status until end-of-file or close. `Session` (the
// handle of a running interactive session) is the other `RemoteExecutor`: it hands the command to the session thread.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::ssh {

using Bytes = std::vector<std::uint8_t>;
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The message of the error a call gives when its deadline passes; callers word their own time-out text.
inline constexpr std::string_view kTimedOut = "SSH operation timed out";
bool is_timed_out(const Error& error);

struct RemoteExecRequest {
    std::string command;  // sent unchanged; quoting is the caller's job
    Bytes stdin_bytes;    // empty: no input
};

struct RemoteExecResult {
    Bytes stdout_bytes;                        // all channel data, in arrival order
    Bytes stderr_bytes;                        // all extended data, whatever its type code
    std::optional<std::uint32_t> exit_status;  // absent when none arrived before end-of-file or close
};

class RemoteExecutor {
public:
    virtual ~RemoteExecutor() = default;
    // Runs the request; an error carries the text to show. Waits at most until `deadline` when one is given.
    virtual Result<RemoteExecResult> execute(RemoteExecRequest request, Deadline deadline = {}) = 0;
};

class ExecOperation;

// A view of one authenticated connection, valid only while the connection lives. Without a lock it is used on the
// connection's owning thread only; with one, every call holds that lock for its whole length, so the view may be used
// from another thread while the owner takes the same lock for its own use of the connection.
class RemoteConnection final : public RemoteExecutor {
public:
    explicit RemoteConnection(ssh_session session, std::mutex* lock = nullptr) : session_(session), lock_(lock) {}

    // Opens a channel, runs `command` with `stdin_bytes` and gathers the output (no pty, no environment).
    Result<RemoteExecResult> exec_with_stdin(std::string_view command, std::span<const std::uint8_t> stdin_bytes,
                                             Deadline deadline = {});

    Result<RemoteExecResult> execute(RemoteExecRequest request, Deadline deadline = {}) override;

    // The libssh session, for the owning thread.
    ssh_session raw() const noexcept { return session_; }

private:
    ssh_session session_;
    std::mutex* lock_;
};

}  // namespace quorvane_core::ssh
