/*
 * Puts the companion question to the user and blocks for the answer, and separately feeds an
 * installer script to the remote shell and turns its output into success or an error.
 */
#include "quorvane/components/ssh/session/companion_flow.hpp"

#include "quorvane/components/ssh/session/bounded_exec.hpp"
#include "quorvane_core/companion/companion_reports.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::components::ssh::session {

CompanionDecision prompt_for_companion(const quorvane_core::ssh::QueueSender<ConnectionStatus>& status_sender,
                                       CompanionPromptInfo info,
                                       const quorvane_core::ssh::QueueReceiver<CompanionDecision>& decisions) {
    status_sender.send(ConnectionStatus{ConnectionStatus::CompanionPrompt{std::move(info)}});
    if (auto decision = decisions.recv()) {
        return *decision;
    }
    return CompanionDecision::ContinueWithout;
}

quorvane_core::Result<void> run_companion_installer(quorvane_core::ssh::RemoteConnection& connection,
                                                    CompanionShell shell, std::chrono::milliseconds limit) {
    const std::string installer = quorvane_core::companion::install_script(shell);
    // The script travels as standard input, so it needs no shell quoting.
    const auto output = run_bounded_exec(connection, kCompanionInstallCommand, quorvane_core::as_bytes(installer),
                                         limit, "companion install");
    // A failed or late exec arrives here as status 1 with its text in the error output, so the
    // time-out message passes through the same reader as the installer's own report.
    return quorvane_core::companion::read_companion_installer_result(output.status, output.stdout_text,
                                                                     output.stderr_text);
}

}  // namespace quorvane::components::ssh::session
