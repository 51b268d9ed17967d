#pragma once
// The content of an SSH tab: the session's terminal view under a connection card. The view follows what the session
// reports (each status becomes a status line, a progress step and, where the session waits for the user, a prompt
// opened at the next render), writes the remote OS the session detects into the vault host and the tab's icon, and
// shows the end of a session that had its shell in a bar over its output (a connection that never got that far fails
// on the card). Reconnect starts a new session in the same tab and terminal, below a marker.
//
// Three tasks run on the UI thread for the life of the view: the status pump (waiting on the status queue's wake
// descriptor), the closed watcher and a 16 ms tick that redraws only while the step list or the Ready check is
// animating. Dropping the view cancels them and drops its decision senders; the session then takes a pending
// host-key prompt as rejected.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane/components/ssh/host_key_dialog/host_key_dialog.hpp"
#include "quorvane/components/ssh/host_target.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane/components/ssh/view/companion_prompt_dialog.hpp"
#include "quorvane/components/ssh/view/progress_steps.hpp"
#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session_types.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/channel.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/div.hpp"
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

    // The session's end. A tab that has shown a shell keeps its output, readable, scrollable and copyable, with the
    // end in a bar over the top ("Connection closed."); one that never had a shell shows Failed("Connection closed.")
    // on the card.
    void mark_connection_closed(::ui::Context<SshTerminalView>& cx);

    // Follows a new session in this view (Reconnect): the state starts over at Connecting, the prompts answer the new
    // session and the tasks follow its queues.
    void attach_session(Statuses statuses, ClosedReceiver closed,
                        std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_tx,
                        std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_tx,
                        ::ui::Context<SshTerminalView>& cx);

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<SshTerminalView>& cx);

    // The session's terminal while its shell runs (Ready); none before and after, so that nothing is typed into a
    // session without a shell or one that has ended.
    std::optional<::ui::Entity<terminal_ui::view::TerminalView>> ready_terminal() const;

    bool is_ready() const { return std::holds_alternative<ConnectionStatus::Ready>(status.value); }
    bool is_failed() const { return std::holds_alternative<ConnectionStatus::Failed>(status.value); }
    // The session ended after this tab had shown a shell: its output stays, under the bar.
    bool has_ended() const { return ended_text.has_value(); }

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
    // The jump hosts on the way, by position, with the last step each reported.
    struct HopRow {
        std::string host;
        std::uint16_t port = 0;
        std::uint8_t stage = 0;
    };
    std::vector<HopRow> hops;
    // The host's port-forwarding rules in its order, each with its latest state (a `ForwardState` value), error and
    // port; shown under the terminal with a Start or Stop button.
    struct ForwardRow {
        quorvane_core::ssh::ForwardRule rule;
        std::uint8_t state = 0;
        std::string error;
        std::uint16_t bound_port = 0;
    };
    std::vector<ForwardRow> forwards;
    // A session of this tab reached its shell (this one or one before a reconnect).
    bool had_shell = false;
    // The bar's text once a session that had its shell has ended, or a reconnect after it failed.
    std::optional<std::string> ended_text;
    // Connects the host again in this tab, below what the tab shows; none hides Reconnect.
    std::function<void(::ui::App&, ::ui::WeakEntity<SshTerminalView>,
                       services::vault::types::VaultItem<services::vault::types::SshHost>)>
        reconnect;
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
    std::optional<services::vault::types::VaultItem<services::vault::types::SshHost>> host_to_reconnect(
        ::ui::App& app) const;
    ::ui::AnyElement render_ended(::ui::Context<SshTerminalView>& cx);
    // The terminal with the forwards' list under it (when the host has rules).
    ::ui::AnyElement terminal_with_forwards(::ui::Context<SshTerminalView>& cx);
    void open_requested_prompts(::ui::Window& window, ::ui::Context<SshTerminalView>& cx);
    // The connection card's named parts, as `render` puts them together: its title with the pulsing dots, the steps
    // with the jump hosts and the status line, the buttons of a failed connection; and the prompts' dialog anchors.
    ::ui::Div card_header(bool failed, ::ui::App& app) const;
    std::vector<::ui::AnyElement> card_body(const StepInputs& inputs, const StepClock& clock, ::ui::App& app) const;
    ::ui::Div card_footer(::ui::Context<SshTerminalView>& cx) const;
    std::vector<::ui::AnyElement> prompt_dialogs(::ui::WeakEntity<SshTerminalView> self) const;
};

}  // namespace quorvane::components::ssh::view
