#pragma once
// What an SSH tab does between authentication and the shell: it learns the remote user's login shell for remote
// completion, and brings the shell companion on the host to the required version (probing it, updating an outdated
// or broken one on its own, offering to install a missing one). It reports progress to the tab's view and never
// fails the connection.

#include <chrono>
#include <memory>
#include <string>

#include "quorvane/components/ssh/session/companion_flow.hpp"
#include "quorvane/components/ssh/session/completion.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/companion/companion_reports.hpp"
#include "quorvane_core/companion/login_shell.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::companion::CompanionProbeResult;
using quorvane_core::companion::RemoteAutocompleteShell;
using quorvane_core::companion::RemoteAutocompleteShellKind;

inline constexpr std::chrono::milliseconds kCompanionProbeTimeout{30000};
inline constexpr std::string_view kUnknownCompanionVersion = "unknown";

// How long the hook's bounded remote steps may take.
struct CompanionTimeLimits {
    std::chrono::milliseconds probe = kCompanionProbeTimeout;
    std::chrono::milliseconds install = kCompanionInstallTimeout;
};

class UiSshLifecycleHook final : public quorvane_core::ssh::SessionLifecycleHook {
public:
    UiSshLifecycleHook(std::string user_name, quorvane_core::ssh::QueueSender<ConnectionStatus> status_sender,
                       quorvane_core::ssh::QueueReceiver<CompanionDecision> companion_decisions,
                       std::shared_ptr<SshCompletionState> completion_state, bool companion_prompts_disabled,
                       bool autocomplete_enabled, CompanionTimeLimits limits = {})
        : user_name_(std::move(user_name)),
          status_sender_(std::move(status_sender)),
          companion_decisions_(std::move(companion_decisions)),
          completion_state_(std::move(completion_state)),
          companion_prompts_disabled_(companion_prompts_disabled),
          autocomplete_enabled_(autocomplete_enabled),
          limits_(limits) {}

    // Always succeeds: every failure on the way ends in a fallback, a prompt or `StartingShell`.
    quorvane_core::Result<void> after_authentication(quorvane_core::ssh::RemoteConnection& connection) override;

private:
    template <typename Status>
    void send(Status status) const {
        status_sender_.send(ConnectionStatus{std::move(status)});
    }
    void prepare_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                               const RemoteAutocompleteShell& shell) const;
    void install_missing_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                       quorvane_core::companion::CompanionShell shell) const;
    void update_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                              quorvane_core::companion::CompanionShell shell, const CompanionProbeResult& probed) const;

    std::string user_name_;
    quorvane_core::ssh::QueueSender<ConnectionStatus> status_sender_;
    quorvane_core::ssh::QueueReceiver<CompanionDecision> companion_decisions_;
    std::shared_ptr<SshCompletionState> completion_state_;
    bool companion_prompts_disabled_;
    bool autocomplete_enabled_;
    CompanionTimeLimits limits_;
};

// The remote user's login shell: $SHELL, else the account database, else the directory service; "/bin/sh" when the
// probe fails or prints nothing.
RemoteAutocompleteShell probe_remote_autocomplete_shell(quorvane_core::ssh::RemoteExecutor& connection,
                                                        std::string_view user_name);

// Runs the companion probe for `shell` within `limit`; a failed or timed-out probe is a missing companion.
CompanionProbeResult probe_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                         quorvane_core::companion::CompanionShell shell,
                                         std::chrono::milliseconds limit = kCompanionProbeTimeout);

}  // namespace quorvane::components::ssh::session
