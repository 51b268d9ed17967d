#pragma once
// Remote commands as text outputs that never fail: failures and time-outs become status 1 with the error text on
// standard error. Also the short-lived cache of outputs keyed by the exact command text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::ssh::Deadline;
using quorvane_core::ssh::RemoteExecResult;
using quorvane_core::ssh::RemoteExecutor;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct RemoteExecOutput {
    std::string stdout_text;  // UTF-8, invalid sequences replaced by U+FFFD
    std::string stderr_text;
    std::int32_t status = 0;  // the exit status's 32 bits; 0 without one; 1 for every failure

    static RemoteExecOutput from(RemoteExecResult result);
    friend bool operator==(const RemoteExecOutput&, const RemoteExecOutput&) = default;
};

struct CachedRemoteExecOutput {
    RemoteExecOutput output;
    std::chrono::steady_clock::time_point stored_at;
};

// Outputs by exact command text; entries are fresh for 750 ms.
struct ExecResultCache {
    std::mutex mutex;
    std::unordered_map<std::string, CachedRemoteExecOutput> entries;
};

inline constexpr auto kExecCacheFreshFor = std::chrono::milliseconds(750);

RemoteExecOutput run_ssh_exec_stdin_capture(RemoteExecutor& executor, std::string_view command,
                                            std::span<const std::uint8_t> stdin_bytes, Deadline deadline = {});
RemoteExecOutput run_ssh_exec_capture(RemoteExecutor& executor, std::string_view command, Deadline deadline = {});

// Runs `command` bounded by `timeout_ms` ("autocomplete exec timed out after {}ms" on expiry), answering from and
// storing into `cache` when `use_cache` is set. `now` reads the monotonic clock.
RemoteExecOutput execute_cached_remote_command(RemoteExecutor& session, std::string_view command,
                                               std::uint64_t timeout_ms, ExecResultCache& cache, bool use_cache,
                                               const MonotonicClock& now = std::chrono::steady_clock::now);

}  // namespace quorvane::components::ssh::session
