#pragma once
// What the sidecar's output reader does with each line: hand a completion answer to the request that waits for it,
// or run a command the sidecar asks for through the waiting request's executor and write the reply back. Keeps no
// state of its own; the pending table and the sidecar's input are shared with the process client.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "terminal_ui/runtime/autocomplete_types.hpp"
#include "terminal_ui/view/autocomplete_records.hpp"

namespace quorvane::services::fig_autocomplete {

using quorvane_core::Result;
using terminal_ui::runtime::AutocompleteExecutor;
using terminal_ui::view::TerminalAutocompleteResponse;

using SidecarOutcome = Result<TerminalAutocompleteResponse>;

// One request waiting for its answer, under the id it carries on the wire (one counter for the whole client, so
// that two terminals never share an id there).
struct PendingSidecarRequest {
    std::string backend;                                     // "local" or "ssh", for log lines
    std::uint64_t view_request_id;                           // the terminal's own number, which its answer carries back
    AutocompleteExecutor executor;                           // empty when the terminal's backend offers none
    quorvane_core::ssh::QueueSender<SidecarOutcome> sender;  // capacity one
};

struct PendingTable {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, PendingSidecarRequest> entries;
};

// The sidecar's standard input; lines written whole under the lock, so writers never interleave.
class SidecarInput {
public:
    explicit SidecarInput(int fd) : fd_(fd) {}
    ~SidecarInput();
    SidecarInput(const SidecarInput&) = delete;
    SidecarInput& operator=(const SidecarInput&) = delete;

    // Writes the text and a line feed; the operating system's error on failure (a sidecar that has gone gives a
    // broken pipe, never a signal).
    Result<void> write_line(std::string_view text);

private:
    std::mutex mutex_;
    int fd_;
};

// How long the host waits for a command the sidecar asked for: its own limit plus `extra`, or `without_limit` when
// it names none.
struct ExecWaits {
    std::chrono::milliseconds extra{1500};
    std::chrono::milliseconds without_limit{6500};
};

// Acts on one line. Failures (an unreadable line, an answer without id, a command request without id or params, a
// reply that cannot be written) are returned for the reader to log; nothing else is reported.
Result<void> handle_sidecar_message_line(PendingTable& pending, SidecarInput& input, std::string_view line,
                                         const ExecWaits& waits = {});

// Empties the table, delivering `message` as the failure of every waiting request.
void fail_pending_responses(PendingTable& pending, const std::string& message);

}  // namespace quorvane::services::fig_autocomplete
