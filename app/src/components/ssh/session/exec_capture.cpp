#include "quorvane/components/ssh/session/exec_capture.hpp"

#include <fmt/format.h>

namespace quorvane::components::ssh::session {

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t min = 0;
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            text += kReplacement;
            ++i;
            continue;
        }
        std::uint32_t code = lead & (0xFF >> (length + 1));
        std::size_t taken = 1;
        for (; taken < length && i + taken < bytes.size(); ++taken) {
            std::uint8_t next = bytes[i + taken];
            if ((next & 0xC0) != 0x80) {
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (taken == length && code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            text.append(reinterpret_cast<const char*>(&bytes[i]), length);
            i += length;
        } else {
            // One replacement per maximal invalid prefix.
            text += kReplacement;
            i += std::max<std::size_t>(1, taken);
        }
    }
    return text;
}

RemoteExecOutput RemoteExecOutput::from(RemoteExecResult result) {
    return RemoteExecOutput{decode_utf8_lossy(result.stdout_bytes), decode_utf8_lossy(result.stderr_bytes),
                            result.exit_status ? static_cast<std::int32_t>(*result.exit_status) : 0};
}

RemoteExecOutput run_ssh_exec_stdin_capture(RemoteExecutor& executor, std::string_view command,
                                            std::span<const std::uint8_t> stdin_bytes, Deadline deadline) {
    auto result = executor.execute(
        quorvane_core::ssh::RemoteExecRequest{std::string(command),
                                              quorvane_core::ssh::Bytes(stdin_bytes.begin(), stdin_bytes.end())},
        deadline);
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
    if (use_cache) {
        std::lock_guard lock(cache.mutex);
        auto at = now();
        std::erase_if(cache.entries, [&](const auto& item) { return !fresh(item.second, at); });
        cache.entries[std::string(command)] = CachedRemoteExecOutput{output, at};
    }
    return output;
}

}  // namespace quorvane::components::ssh::session
