#pragma once
// One command on a host over a private connection, without a terminal and without asking anyone anything: a host
// key that is not already trusted is refused, and a key that does not open with its stored passphrase fails before
// any network traffic.

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {

// Connects, verifies, logs in, runs `request` on one exec channel, disconnects (reason 11) and returns the output.
// When `deadline` passes the socket is shut down and the error is `kTimedOut`.
Result<RemoteExecResult> execute(SessionConfig config, RemoteExecRequest request, Deadline deadline = {});

}  // namespace quorvane_core::ssh
