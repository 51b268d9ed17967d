#include "quorvane/services/fig_autocomplete/message_handling.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <limits>

#include "quorvane/services/fig_autocomplete/sidecar_protocol.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::fig_autocomplete {

namespace {

using terminal_ui::runtime::TerminalAutocompleteExecRequest;
using terminal_ui::runtime::TerminalAutocompleteExecResponse;

constexpr std::int32_t kFailureStatus = 1;

std::string debug_optional(const std::optional<std::uint64_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The arguments, the directory and what the command prints carry what the user is typing (the word being completed,
// the path being listed), and variable values may be secrets: the summary holds the command's name, the number of
// arguments, whether a directory is given and the names of the variables ("-NAME" for a removal).
std::string request_summary(const TerminalAutocompleteExecRequest& request) {
    std::optional<std::vector<std::string>> env_names;
    if (request.env) {
        env_names.emplace();
        for (const auto& [name, value] : *request.env) env_names->push_back(value ? name : "-" + name);
    }
    return fmt::format("command={} args={} cwd={} env={} timeout={}", request.command, request.args.size(),
                       request.cwd ? "set" : "None",
                       env_names ? fmt::format("Some({})", *env_names) : std::string("None"),
                       debug_optional(request.timeout));
}

// A reply the host made itself, because the command gave none: `host_failure` is its reason, one of the host's own
// fixed texts (the only part of a reply that goes to the log).
struct ExecOutcome {
    TerminalAutocompleteExecResponse response;
    std::optional<std::string_view> host_failure;
};

ExecOutcome failure(std::string_view fixed_reason) {
    return {{"", std::string(fixed_reason), kFailureStatus}, fixed_reason};
}

ExecOutcome run_through(const AutocompleteExecutor& executor, const TerminalAutocompleteExecRequest& request,
                        const ExecWaits& waits) {
    using std::chrono::milliseconds;
    // The limit in milliseconds, held at the largest u64 instead of overflowing.
    std::uint64_t limit = static_cast<std::uint64_t>(waits.without_limit.count());
    if (request.timeout) {
        const auto extra = static_cast<std::uint64_t>(waits.extra.count());
        limit = *request.timeout > std::numeric_limits<std::uint64_t>::max() - extra
                    ? std::numeric_limits<std::uint64_t>::max()
                    : *request.timeout + extra;
    }
    auto answer = executor(request);
    if (!answer.valid()) return failure("channel is empty and closed");
    // Past a century the clock's range ends; such a limit is a wait without end.
    constexpr std::uint64_t kCentury = 100ull * 365 * 24 * 3600 * 1000;
    const bool ready =
        limit >= kCentury
            ? (answer.wait(), true)
            : answer.wait_until(std::chrono::steady_clock::now() + milliseconds(static_cast<std::int64_t>(limit))) ==
                  std::future_status::ready;
    if (!ready) return failure("timed out waiting on a channel");
    try {
        return {answer.get(), std::nullopt};
    } catch (const std::future_error&) {
        return failure("channel is empty and closed");
    }
}

Result<void> deliver_answer(PendingTable& pending, SidecarResponse response) {
    auto routed = std::move(response).into_terminal_response();
    if (!routed) return std::unexpected(std::move(routed.error()));
    std::lock_guard lock(pending.mutex);
    auto entry = pending.entries.find(routed->routing_id);
    if (entry == pending.entries.end()) return {};  // answered already, never sent from here, or given up
    auto outcome = std::move(routed->outcome);
    // The terminal gets its own number back, whatever the wire carried.
    if (outcome) outcome->request_id = entry->second.view_request_id;
    (void)entry->second.sender.send(std::move(outcome));
    pending.entries.erase(entry);
    return {};
}

Result<void> serve_exec_request(PendingTable& pending, SidecarInput& input, const SidecarResponse& response,
                                const ExecWaits& waits) {
    if (!response.id) return quorvane_core::fail("sidecar exec request did not include an id");
    if (!response.params) return quorvane_core::fail("sidecar exec request did not include params");
    const auto exec_id = *response.id;
    const auto parent_id = response.params->parent_id;
    std::string backend;
    AutocompleteExecutor executor;
    {
        std::lock_guard lock(pending.mutex);
        auto entry = pending.entries.find(parent_id);
        if (entry == pending.entries.end()) return {};
        backend = entry->second.backend;
        executor = entry->second.executor;
    }
    const auto request = response.params->request.to_exec_request();
    const auto summary = request_summary(request);
    QLOG_DEBUG("quorvane::services::fig_autocomplete",
               "Fig autocomplete exec request: backend={} parent_id={} exec_id={} request={}", backend, parent_id,
               exec_id, summary);
    auto [result, host_failure] =
        executor ? run_through(executor, request, waits) : failure("autocomplete executor unavailable");
    executor = nullptr;
    // Sizes only: a branch list or an error message naming the typed path is the user's, not the log's.
    QLOG_DEBUG("quorvane::services::fig_autocomplete",
               "Fig autocomplete exec response: backend={} parent_id={} exec_id={} request={} status={} "
               "stderr_bytes={} stdout_bytes={} host_failure={}",
               backend, parent_id, exec_id, summary, result.status, result.stderr_text.size(),
               result.stdout_text.size(), host_failure.value_or("None"));
    {
        std::lock_guard lock(pending.mutex);
        if (!pending.entries.contains(parent_id)) return {};  // the parent was answered or gave up meanwhile
    }
    auto line = write_exec_reply(exec_id, result);
    if (!line) {
        // Output that is not UTF-8 was made text before it got here, so this is the reply's last resort.
        line = write_exec_reply(exec_id, {"", line.error().message(), kFailureStatus});
        if (!line) return std::unexpected(std::move(line.error()));
    }
    return input.write_line(*line);
}

}  // namespace

SidecarInput::~SidecarInput() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> SidecarInput::write_line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::string line(text);
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        const auto n = ::write(fd_, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            return quorvane_core::failf("{} (os error {})", std::strerror(error), error);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> handle_sidecar_message_line(PendingTable& pending, SidecarInput& input, std::string_view line,
                                         const ExecWaits& waits) {
    auto response = read_sidecar_line(line);
    if (!response) return std::unexpected(std::move(response.error()));
    if (response->is_exec_request()) return serve_exec_request(pending, input, *response, waits);
    return deliver_answer(pending, std::move(*response));
}

void fail_pending_responses(PendingTable& pending, const std::string& message) {
    std::lock_guard lock(pending.mutex);
    for (auto& [id, entry] : pending.entries) (void)entry.sender.send(quorvane_core::fail(message));
    pending.entries.clear();
}

}  // namespace quorvane::services::fig_autocomplete
