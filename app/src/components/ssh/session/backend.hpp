#pragma once
// The SSH side of a terminal tab: keystrokes and size changes go to the session as commands; the session's events come
// back through the event pump thread, which feeds the output to the tab's terminal and reports progress to the tab's
// view. The terminal reaches this through its backend interface; `SessionOutputHost` is the terminal's side that the
// pump feeds (its backend host).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane/components/ssh/session/completion.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session {

// Where the pump delivers: the terminal's backend host. Called from the pump thread only, in arrival order.
class SessionOutputHost {
public:
    virtual ~SessionOutputHost() = default;
    // One chunk of shell output.
    virtual void feed_output(std::span<const std::uint8_t> bytes) = 0;
    // The backend-exit event of the terminal (the view runs its exit handler once).
    virtual void emit_exit() = 0;
};

class SshBackend {
public:
    // Starts the session, the completion executor thread and the event pump thread.
    static SshBackend connect(quorvane_core::ssh::SessionConfig config,
                              std::shared_ptr<quorvane_core::ssh::SessionLifecycleHook> hook,
                              std::vector<std::string> spec_names,
                              quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                              std::shared_ptr<SshCompletionState> completion,
                              quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions,
                              std::unique_ptr<SessionOutputHost> host);

    // Input for the shell (sent also when empty). Never waits; ignored once the session has ended.
    void write(std::span<const std::uint8_t> bytes) const;
    // Window change; pixel sizes are the cell counts times the cell size (see `pixel_size`).
    void resize(float cell_width, float cell_height, std::uint16_t cols, std::uint16_t rows) const;
    // Asks the session to close; the pump reports the end to the terminal.
    void shutdown() const;
    // No local process behind an SSH tab.
    std::optional<std::uint32_t> child_pid() const { return std::nullopt; }

    std::optional<std::string> autocomplete_working_directory() const;
    terminal_ui::runtime::TerminalAutocompleteContext autocomplete_context() const;
    terminal_ui::runtime::AutocompleteExecutor autocomplete_executor() const;

    const quorvane_core::ssh::Session& session() const { return session_; }

private:
    SshBackend(quorvane_core::ssh::Session session, quorvane_core::ssh::QueueSender<AutocompleteTaskRequest> requests,
               std::shared_ptr<SshCompletionState> completion)
        : session_(std::move(session)),
          autocomplete_requests_(std::move(requests)),
          completion_(std::move(completion)) {}

    quorvane_core::ssh::Session session_;
    quorvane_core::ssh::QueueSender<AutocompleteTaskRequest> autocomplete_requests_;
    std::shared_ptr<SshCompletionState> completion_;
};

// The event pump: runs until the session's closed event has been handled or its event queue closes.
void run_session_event_pump(quorvane_core::ssh::Session session, std::vector<std::string> spec_names,
                            quorvane_core::ssh::QueueReceiver<quorvane_core::ssh::TaggedSessionEvent> events,
                            quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                            std::shared_ptr<SshCompletionState> completion,
                            quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions,
                            SessionOutputHost& host);

inline constexpr std::string_view kPassphraseRequired = "SSH key passphrase is required";

}  // namespace quorvane::components::ssh::session
