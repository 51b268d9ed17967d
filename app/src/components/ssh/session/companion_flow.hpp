#pragma once
// The two steps of bringing the shell companion onto a host before the shell starts: asking the user through the SSH
// view whether to install (or retry), and running the installer on the authenticated connection.

#include <chrono>

#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/companion/companion_scripts.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::companion::CompanionShell;

inline constexpr std::string_view kCompanionInstallCommand = "sh -s";
inline constexpr std::chrono::milliseconds kCompanionInstallTimeout{30000};

// Sends `CompanionPrompt` with `info` (a view that is gone is ignored) and waits, without a time limit, for the
// user's answer. A decision channel closed without an answer (the tab was closed) is `ContinueWithout`.
CompanionDecision prompt_for_companion(const quorvane_core::ssh::QueueSender<ConnectionStatus>& status_sender,
                                       CompanionPromptInfo info,
                                       const quorvane_core::ssh::QueueReceiver<CompanionDecision>& decisions);

// Feeds the installer for `shell` to "sh -s" on the connection, bounded by `limit`. Errors are texts for the user:
// "Could not install shell companion: {}" (with "companion install timed out after {}ms" when the limit passed),
// "Remote companion installer reported uninstall status", "The server did not report whether the shell companion
// was installed".
quorvane_core::Result<void> run_companion_installer(quorvane_core::ssh::RemoteConnection& connection,
                                                    CompanionShell shell,
                                                    std::chrono::milliseconds limit = kCompanionInstallTimeout);

}  // namespace quorvane::components::ssh::session
