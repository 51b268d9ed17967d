/*
 * Turns remote command runs into plain text outputs, so callers read a status instead of handling
 * an error type. The two uncached entry points share one path, since the capture without input is
 * the stdin capture with empty bytes. The cached one goes to the executor itself, because it words
 * time-outs differently, and guards its map with the cache's mutex.
 */
#include "quorvane/components/ssh/session/exec_capture.hpp"

#include <fmt/format.h>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::components::ssh::session {

RemoteExecOutput RemoteExecOutput::from(RemoteExecResult result) {
    return RemoteExecOutput{quorvane_core::lossy_utf8(result.stdout_bytes),
                            quorvane_core::lossy_utf8(result.stderr_bytes),
                            result.exit_status ? static_cast<std::int32_t>(*result.exit_status) : 0};
}

RemoteExecOutput run_ssh_exec_stdin_capture(RemoteExecutor& executor, std::string_view command,
                                            std::span<const std::uint8_t> stdin_bytes, Deadline deadline) {
    auto result = executor.execute(
        quorvane_core::ssh::RemoteExecRequest{std::string(command),
                                              quorvane_core::ssh::Bytes(stdin_bytes.begin(), stdin_bytes.end())},
        deadline);
    // An executor error becomes an ordinary output with status 1, so callers can't tell it by
    // status alone from a command that exited with 1.
    if (!result) {
        return RemoteExecOutput{"", result.error().message(), 1};
    }
    return RemoteExecOutput::from(std::move(*result));
}

RemoteExecOutput run_ssh_exec_capture(RemoteExecutor& executor, std::string_view command, Deadline deadline) {
    return run_ssh_exec_stdin_capture(executor, command, {}, deadline);
}

RemoteExecOutput execute_cached_remote_command(RemoteExecutor& session, std::string_view command,
                                               std::uint64_t timeout_ms, ExecResultCache& cache, bool use_cache,
                                               const MonotonicClock& now) {
    // An entry stamped later than the reading counts as fresh, which also keeps a negative age out
    // of the comparison. An entry stored at 1000 ms is served at 1749 ms but not at 1750 ms.
    auto fresh = [&](const CachedRemoteExecOutput& entry, std::chrono::steady_clock::time_point at) {
        return at < entry.stored_at || at - entry.stored_at < kExecCacheFreshFor;
    };
    if (use_cache) {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(std::string(command));
        if (it != cache.entries.end() && fresh(it->second, now())) {
            return it->second.output;
        }
    }
    // The lock is not held during the run, so a slow command doesn't block other lookups; two
    // callers that miss together both run it.
    auto result = session.execute(quorvane_core::ssh::RemoteExecRequest{std::string(command), {}},
                                  std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
    RemoteExecOutput output;
    if (!result && quorvane_core::ssh::is_timed_out(result.error())) {
        output = RemoteExecOutput{"", fmt::format("autocomplete exec timed out after {}ms", timeout_ms), 1};
    } else if (!result) {
        output = RemoteExecOutput{"", result.error().message(), 1};
    } else {
        output = RemoteExecOutput::from(std::move(*result));
    }
    // Failures and time-outs are stored too, so a quick repeat gets the same error without another
    // run. Stale entries are dropped on each store, which keeps the map from growing without end.
    if (use_cache) {
        std::lock_guard lock(cache.mutex);
        auto at = now();
        std::erase_if(cache.entries, [&](const auto& item) { return !fresh(item.second, at); });
        cache.entries[std::string(command)] = CachedRemoteExecOutput{output, at};
    }
    return output;
}

}  // namespace quorvane::components::ssh::session
