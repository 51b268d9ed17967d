#pragma once
// One command on an extra channel of the authenticated connection, bounded in time, as an output that never fails.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane::components::ssh::session {

// Runs `command` with `stdin_bytes` until `limit` has passed. A time-out drops the exec and gives status 1, empty
// standard output and "<what> timed out after <limit>ms" as standard error; any other failure gives status 1 and the
// error's text as standard error.
RemoteExecOutput run_bounded_exec(quorvane_core::ssh::RemoteConnection& connection, std::string_view command,
                                  std::span<const std::uint8_t> stdin_bytes, std::chrono::milliseconds limit,
                                  std::string_view what);

}  // namespace quorvane::components::ssh::session
