/*
 * Runs between login and shell start: it finds the user's login shell, records it for completion,
 * then checks the companion and installs or updates it where needed. The work is one sequence on
 * the calling thread, which waits for the user's decision when a prompt is shown. Progress goes
 * out through the status queue and answers come back through the decision queue. Each path through
 * the companion step ends with either StartingShell or CompanionReady, so the view always gets a
 * closing status.
 */
#include "quorvane/components/ssh/session/lifecycle_hook.hpp"

#include "quorvane/components/ssh/session/bounded_exec.hpp"
#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane/components/ssh/session/log_target.hpp"
#include "quorvane_core/companion/text_lines.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane::components::ssh::session {

namespace {

namespace companion = quorvane_core::companion;
using quorvane_core::truncate_for_log;
using quorvane_core::ssh::log_debug;

}  // namespace

// Asks the host for the shell path and falls back to a fixed one on a non-zero status. As the
// capture reports transport errors as status 1, those take the fallback too, and the caller always
// gets a shell.
RemoteAutocompleteShell probe_remote_autocomplete_shell(quorvane_core::ssh::RemoteExecutor& connection,
                                                        std::string_view user_name) {
    const auto output = run_ssh_exec_capture(connection, companion::login_shell_probe_command(user_name));
    std::string path;
    if (output.status == 0) {
        path = companion::login_shell_from_probe_output(output.stdout_text);
    } else {
        log_debug(kSessionLogTarget, "SSH autocomplete shell probe failed for {}: status={} stderr={}", user_name,
                  output.status, truncate_for_log(output.stderr_text));
        path = std::string(companion::kFallbackLoginShell);
    }
    auto shell = RemoteAutocompleteShell::from_path(path);
    log_debug(kSessionLogTarget, "SSH autocomplete shell probe resolved: username={} shell={} kind={}", user_name,
              shell.path, companion::kind_name(shell.kind));
    return shell;
}

// A failed probe yields an empty result, which callers read as not installed. A time-out can
// therefore lead to the install prompt even though a companion is present.
CompanionProbeResult probe_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                         companion::CompanionShell shell, std::chrono::milliseconds limit) {
    const auto output =
        run_bounded_exec(connection, companion::companion_probe_command(shell), {}, limit, "companion probe");
    if (output.status != 0) {
        log_debug(kSessionLogTarget, "SSH companion probe failed: status={} stderr={} stdout={}", output.status,
                  truncate_for_log(output.stderr_text), truncate_for_log(output.stdout_text));
        return CompanionProbeResult{};
    }
    return companion::parse_companion_probe_output(output.stdout_text);
}

quorvane_core::Result<void> UiSshLifecycleHook::after_authentication(quorvane_core::ssh::RemoteConnection& connection) {
    send(ConnectionStatus::Authenticating{});
    const auto shell = probe_remote_autocomplete_shell(connection, user_name_);
    {
        // Locked only after the remote probe is done, so completion code that needs the context
        // never waits on the network. These values are set even when autocomplete is off, as that
        // check comes later.
        std::lock_guard lock(completion_state_->context_mutex);
        auto& context = completion_state_->context;
        context.environment["SHELL"] = shell.path;
        context.generators_supported = shell.kind == RemoteAutocompleteShellKind::Bash ||
                                       shell.kind == RemoteAutocompleteShellKind::Zsh ||
                                       shell.kind == RemoteAutocompleteShellKind::Fish;
    }
    prepare_ssh_companion(connection, shell);
    return {};
}

void UiSshLifecycleHook::prepare_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                               const RemoteAutocompleteShell& shell) const {
    if (!autocomplete_enabled_) {
        send(ConnectionStatus::StartingShell{});
        return;
    }
    // No companion shell means there is no companion for this login shell, so neither a probe nor
    // a prompt follows.
    const auto companion_shell = shell.companion_shell();
    if (!companion_shell) {
        send(ConnectionStatus::StartingShell{});
        return;
    }
    send(ConnectionStatus::CheckingCompanion{});
    const auto probed = probe_ssh_companion(connection, *companion_shell, limits_.probe);
    if (!probed.installed) {
        // With prompts off, a missing companion is left missing, since a first install needs the
        // user's consent.
        if (companion_prompts_disabled_) {
            send(ConnectionStatus::StartingShell{});
            return;
        }
        install_missing_ssh_companion(connection, *companion_shell);
        return;
    }
    if (companion::companion_is_current(probed)) {
        send(ConnectionStatus::CompanionReady{});
        return;
    }
    // Outdated or broken: replaced without asking, also when prompts are off.
    update_ssh_companion(connection, *companion_shell, probed);
}

// Loops until the user declines or an install succeeds. Each round asks first, so nothing is
// installed without a fresh Install answer.
void UiSshLifecycleHook::install_missing_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                                       companion::CompanionShell shell) const {
    CompanionPromptReason reason{CompanionPromptReason::Missing{}};
    for (;;) {
        const auto decision = prompt_for_companion(
            status_sender_, CompanionPromptInfo{reason, std::string(companion::kCompanionVersion), std::nullopt},
            companion_decisions_);
        if (decision != CompanionDecision::Install) {
            send(ConnectionStatus::StartingShell{});
            return;
        }
        send(ConnectionStatus::InstallingCompanion{});
        auto installed = run_companion_installer(connection, shell, limits_.install);
        if (installed) {
            send(ConnectionStatus::CompanionReady{});
            return;
        }
        // The next prompt shows this error in place of the Missing reason, and answering Install
        // again is the retry.
        reason.value = CompanionPromptReason::InstallFailed{installed.error().message()};
    }
}

// Unlike the install loop, this one acts first and asks only after a failure. The first attempt
// needs no answer; each later one needs an Install decision, and with prompts off there is just
// one attempt.
void UiSshLifecycleHook::update_ssh_companion(quorvane_core::ssh::RemoteConnection& connection,
                                              companion::CompanionShell shell,
                                              const CompanionProbeResult& probed) const {
    // The label is only for display. The prompt below gets the optional version itself, so it can
    // tell an unreadable version from a known one.
    const std::string label = probed.version.value_or(std::string(kUnknownCompanionVersion));
    for (;;) {
        send(ConnectionStatus::UpdatingCompanion{label});
        auto updated = run_companion_installer(connection, shell, limits_.install);
        if (updated) {
            send(ConnectionStatus::CompanionReady{});
            return;
        }
        if (companion_prompts_disabled_) {
            log_debug(kSessionLogTarget, "SSH companion update failed with prompts disabled: {}",
                      updated.error().message());
            send(ConnectionStatus::StartingShell{});
            return;
        }
        const auto decision = prompt_for_companion(
            status_sender_,
            CompanionPromptInfo{CompanionPromptReason{CompanionPromptReason::UpdateFailed{updated.error().message()}},
                                std::string(companion::kCompanionVersion), probed.version},
            companion_decisions_);
        // Declining the retry leaves the update undone but still lets the shell start.
        if (decision != CompanionDecision::Install) {
            send(ConnectionStatus::StartingShell{});
            return;
        }
    }
}

}  // namespace quorvane::components::ssh::session
