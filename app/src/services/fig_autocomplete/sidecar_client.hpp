#pragma once
// The completion sidecar process and the client that owns it: started by the first request that needs it, fed one
// request line per completion, read by two threads of its own (answers and the commands it asks for on standard
// output, diagnostics on standard error), and replaced once it has stopped. One client serves every terminal.
//
// Lock order: the sidecar lock (the process slot), then the pending-table lock, then the sidecar-input lock.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quorvane/services/fig_autocomplete/message_handling.hpp"
#include "quorvane/services/fig_autocomplete/paths.hpp"
#include "quorvane/services/fig_autocomplete/sidecar_protocol.hpp"

namespace quorvane::services::fig_autocomplete {

struct SidecarTimings {
    std::chrono::milliseconds response_wait{12000};  // per request, from the moment its line is written
    ExecWaits exec;
};

// One running sidecar. Dropping it kills and reaps the child and fails the requests still waiting with
// "Fig autocomplete sidecar stopped".
class SidecarProcess {
public:
    SidecarProcess(pid_t pid, std::shared_ptr<SidecarInput> input, std::shared_ptr<PendingTable> pending,
                   std::shared_ptr<std::atomic<bool>> stopped)
        : pid_(pid), input_(std::move(input)), pending_(std::move(pending)), stopped_(std::move(stopped)) {}
    ~SidecarProcess();
    SidecarProcess(const SidecarProcess&) = delete;
    SidecarProcess& operator=(const SidecarProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Still usable: its output has not ended and the child has not exited (asked without waiting).
    bool is_live();
    void remove_pending(std::uint64_t id);

    SidecarInput& input() { return *input_; }
    PendingTable& pending() { return *pending_; }

private:
    pid_t pid_;
    bool exited_ = false;
    std::shared_ptr<SidecarInput> input_;
    std::shared_ptr<PendingTable> pending_;
    std::shared_ptr<std::atomic<bool>> stopped_;
};

class FigAutocompleteClient {
public:
    explicit FigAutocompleteClient(FigAutocompletePaths paths, SidecarTimings timings = {});
    ~FigAutocompleteClient();
    FigAutocompleteClient(const FigAutocompleteClient&) = delete;
    FigAutocompleteClient& operator=(const FigAutocompleteClient&) = delete;

    const FigAutocompletePaths& paths() const { return paths_; }

    // Sends one request and waits for its answer: the time to start the sidecar if needed and to write the line,
    // then at most the response wait (12 s). Called from worker threads, never the UI thread. The answer carries
    // `request.request_id`; on the wire the request gets the client's own next number.
    Result<TerminalAutocompleteResponse> send_sidecar_request(const SidecarRequest& request,
                                                              AutocompleteExecutor executor,
                                                              const std::string& backend);

    // The running sidecar's process id, if one is in the slot (for diagnostics and tests).
    std::optional<pid_t> sidecar_pid();
    // How many requests wait for the running sidecar's answer.
    std::size_t pending_requests();

    // True the first time it is asked only: whether this is the first request to find completion unable to run.
    bool first_unavailable_report() { return !unavailable_reported_.exchange(true); }

private:
    // Starts a process and its readers and stores it in the slot; the sidecar lock is held.
    Result<void> spawn_sidecar();

    FigAutocompletePaths paths_;
    SidecarTimings timings_;
    std::mutex sidecar_mutex_;  // the process slot
    std::unique_ptr<SidecarProcess> process_;
    std::atomic<std::uint64_t> wire_ids_{0};
    std::atomic<bool> unavailable_reported_{false};
};

}  // namespace quorvane::services::fig_autocomplete
