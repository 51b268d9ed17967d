/*
 * Runs one remote command against a deadline and folds a failure into the output itself, so
 * callers look at status and text and handle no error type.
 */
#include "quorvane/components/ssh/session/bounded_exec.hpp"

#include <fmt/format.h>

namespace quorvane::components::ssh::session {

RemoteExecOutput run_bounded_exec(quorvane_core::ssh::RemoteConnection& connection, std::string_view command,
                                  std::span<const std::uint8_t> stdin_bytes, std::chrono::milliseconds limit,
                                  std::string_view what) {
    // The limit becomes a point on the steady clock, which changes to the system time do not move.
    auto result = connection.exec_with_stdin(command, stdin_bytes, std::chrono::steady_clock::now() + limit);
    if (!result) {
        if (quorvane_core::ssh::is_timed_out(result.error())) {
            return RemoteExecOutput{"", fmt::format("{} timed out after {}ms", what, limit.count()), 1};
        }
        return RemoteExecOutput{"", result.error().message(), 1};
    }
    return RemoteExecOutput::from(std::move(*result));
}

}  // namespace quorvane::components::ssh::session
