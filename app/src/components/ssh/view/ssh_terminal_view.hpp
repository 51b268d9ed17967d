#pragma once
// The content of an SSH tab: the session's terminal view under a connection card. The view follows what the session
// reports (each status becomes a status line, a progress step and, where the session waits for the user, a prompt
// opened at the next render), writes the remote OS the session detects into the vault host and the tab's icon, and
// turns the end of the session into "SSH connection closed.".
//
// Three tasks run on the UI thread for the life of the view: the status pump (waiting on the status queue's wake
// descriptor), the closed watcher and a 16 ms tick that redraws only while the step list or the Ready check is
// animating. Dropping the view cancels them and drops its decision senders; the session then takes a pending
// host-key prompt as rejected.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "quorvane/components/ssh/host_key_dialog/host_key_dialog.hpp"
#include "quorvane/components/ssh/host_target.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane/components/ssh/view/companion_prompt_dialog.hpp"
#include "quorvane/components/ssh/view/progress_steps.hpp"
#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/channel.hpp"
#include "ui_framework/context.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::components::ssh::view {

using components::ssh::host_key_dialog::HostKeyPromptDialog;
using session::CompanionDecision;
using session::CompanionPromptInfo;
using session::HostKeyDecision;
using session::HostKeyInfo;

// The widths the view's anchors give its two prompt dialogs' panels.
inline constexpr float kHostKeyPromptWidth = 440;
inline constexpr float kCompanionPromptWidth = 500;

// Forgets the prompt dialogs' registrations and open dialogs when the view goes: the registration's builder and an
// open dialog's content hold the handle and the decision sender, and an open dialog stays referenced from its own
// dismiss subscription, so left alone they would outlive the view and keep the session waiting on a prompt nobody
// can answer any more.
class PromptDialogsRelease {
public:
    PromptDialogsRelease() = default;
    PromptDialogsRelease(ui_primitives::dialog::DialogHandle<HostKeyPromptDialog> host_key,
                         ui_primitives::dialog::DialogHandle<CompanionPromptDialog> companion)
        : handles_(std::pair{std::move(host_key), std::move(companion)}) {}
    PromptDialogsRelease(PromptDialogsRelease&& other) noexcept : handles_(std::exchange(other.handles_, {})) {}
    PromptDialogsRelease& operator=(PromptDialogsRelease&& other) noexcept {
        if (this != &other) {
            release();
            handles_ = std::exchange(other.handles_, {});
        }
        return *this;
    }
    ~PromptDialogsRelease() { release(); }

private:
    void release();
    std::optional<std::pair<ui_primitives::dialog::DialogHandle<HostKeyPromptDialog>,
                            ui_primitives::dialog::DialogHandle<CompanionPromptDialog>>>
        handles_;
};

class SshTerminalView {
public:
    using Statuses = quorvane_core::ssh::QueueReceiver<ConnectionStatus>;
    using ClosedReceiver = ::ui::Receiver<std::monostate>;

    // Starts in Connecting at step 0 and spawns the three tasks. Call inside the entity's creation.
    static SshTerminalView create(
        SshHostTarget target, ::ui::Entity<terminal_ui::view::TerminalView> terminal, tabs::TabIdCell tab_id,
        Statuses statuses, ClosedReceiver closed,
        std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_decision_tx,
        std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_decision_tx,
        bool show_companion_step, ::ui::Context<SshTerminalView>& cx);

    SshTerminalView(SshTerminalView&&) = default;

    SshTerminalView& operator=(SshTerminalView&&) = default;

    // Failed("SSH connection closed."), the card back over the terminal.
    void mark_connection_closed(::ui::Context<SshTerminalView>& cx);

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<SshTerminalView>& cx);

    // The session's terminal while its shell runs (Ready); none before and after, so that nothing is typed into a
    // session without a shell or one that has ended.
    std::optional<::ui::Entity<terminal_ui::view::TerminalView>> ready_terminal() const;

    bool is_ready() const { return std::holds_alternative<ConnectionStatus::Ready>(status.value); }
    bool is_failed() const { return std::holds_alternative<ConnectionStatus::Failed>(status.value); }

    // ---- State, read by the render and by tests.
    ConnectionStatus status{ConnectionStatus::Connecting{}};
    ::ui::Instant step_changed_at;
    std::optional<::ui::Instant> ready_at;
    ::ui::Task<void> status_task;
    ::ui::Task<void> closed_task;
    ::ui::Task<void> tick_task;
    SshHostTarget target;
    ::ui::Entity<terminal_ui::view::TerminalView> terminal;
    tabs::TabIdCell tab_id;
    ui_primitives::dialog::DialogHandle<HostKeyPromptDialog> host_key_dialog;
    std::shared_ptr<std::optional<HostKeyInfo>> pending_host_key = std::make_shared<std::optional<HostKeyInfo>>();
    std::shared_ptr<bool> host_key_answered = std::make_shared<bool>(false);
    ui_primitives::dialog::DialogHandle<CompanionPromptDialog> companion_dialog;
    std::shared_ptr<std::optional<CompanionPromptInfo>> pending_companion_prompt =
        std::make_shared<std::optional<CompanionPromptInfo>>();
    std::shared_ptr<bool> companion_answered = std::make_shared<bool>(false);
    std::size_t step = 0;
    std::size_t step_from = 0;
    std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_decision_tx;
    std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_decision_tx;
    bool show_companion_step = false;
    bool host_key_prompt_requested = false;
    bool companion_prompt_requested = false;
    bool session_closed = false;
    // The status queue has ended: no Ready or Failed can come any more.
    bool status_ended = false;
    std::optional<CompanionStepState> companion_state;
    // Opens the host again (focusing a tab that already shows it); none hides Reconnect.
    std::function<void(::ui::App&, services::vault::types::VaultItem<services::vault::types::SshHost>)> reconnect;
    // Last, so it goes first.
    PromptDialogsRelease prompt_dialogs_release;

    // The status pump's handling of one status (HostMetadata included).
    void apply_status(ConnectionStatus next, ::ui::Context<SshTerminalView>& cx);
    // The closed watcher's handling of the session's end.
    void on_session_closed(::ui::Context<SshTerminalView>& cx);
    // The status pump's handling of the end of the status queue.
    void on_status_ended(::ui::Context<SshTerminalView>& cx);

private:
    SshTerminalView(SshHostTarget target, ::ui::Entity<terminal_ui::view::TerminalView> terminal,
                    tabs::TabIdCell tab_id)
        : target(std::move(target)), terminal(std::move(terminal)), tab_id(std::move(tab_id)) {}

    void apply_host_metadata(const session::DetectedHostMetadata& metadata, ::ui::App& app);
    void open_requested_prompts(::ui::Window& window, ::ui::Context<SshTerminalView>& cx);
};

}  // namespace quorvane::components::ssh::view
