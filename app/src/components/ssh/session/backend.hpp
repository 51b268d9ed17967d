#pragma once
// The application's side of an SSH tab's session. The bytes of the shell go between the terminal and the session
// through the terminal runtime's SSH backend alone (`terminal_ui/runtime/ssh_backend.hpp`); this side answers the
// session's prompts and turns its progress into the statuses of the tab's view, starts the host's discovery once the
// shell runs, and serves completion's remote commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/components/ssh/session/completion.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session.hpp"
#include "terminal_ui/runtime/ssh_backend.hpp"

namespace quorvane::components::ssh::session {

// The tab's answers: statuses to the view, host-key decisions from its dialog (a dialog gone without an answer
// rejects), and no key passphrase ever (a key whose passphrase is not stored fails).
class SshTabPrompts final : public terminal_ui::runtime::SshSessionPrompts {
public:
    SshTabPrompts(std::vector<std::string> spec_names, quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                  std::shared_ptr<SshCompletionState> completion,
                  quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions)
        : spec_names_(std::move(spec_names)),
          status_(std::move(status)),
          completion_(std::move(completion)),
          host_key_decisions_(std::move(host_key_decisions)) {}

    void on_stage(std::uint8_t stage, const quorvane_core::ssh::Session& session) override;
    std::uint8_t on_host_key(const quorvane_core::ssh::SessionEvent::HostKeyPrompt& prompt) override;
    std::optional<std::string> on_passphrase(const std::string& user) override;
    void on_error(const std::string& text) override;
    void on_closed(const quorvane_core::ssh::DisconnectReason& reason) override;
    void on_hop(const quorvane_core::ssh::SessionEvent::Hop& hop) override;
    void on_forward(const quorvane_core::ssh::SessionEvent::Forward& forward) override;

private:
    std::vector<std::string> spec_names_;
    quorvane_core::ssh::QueueSender<ConnectionStatus> status_;
    std::shared_ptr<SshCompletionState> completion_;
    quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions_;
    bool failure_reported_ = false;
    bool discovery_spawned_ = false;
};

// Starts an SSH tab's backend: the runtime's SSH backend over `host`, with the tab's prompts and the completion
// executor thread (which ends by itself once the backend is gone).
quorvane_core::Result<std::unique_ptr<terminal_ui::runtime::TerminalBackend>> connect_ssh_backend(
    quorvane_core::ssh::SessionConfig config, std::shared_ptr<quorvane_core::ssh::SessionLifecycleHook> hook,
    std::vector<std::string> spec_names, quorvane_core::ssh::QueueSender<ConnectionStatus> status,
    std::shared_ptr<SshCompletionState> completion,
    quorvane_core::ssh::QueueReceiver<HostKeyDecision> host_key_decisions,
    terminal_ui::runtime::TerminalBackendHost host);

inline constexpr std::string_view kPassphraseRequired = "SSH key passphrase is required";

}  // namespace quorvane::components::ssh::session
