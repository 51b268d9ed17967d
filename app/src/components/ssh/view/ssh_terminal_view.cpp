/*
 * Shows one SSH tab: a connection card over the terminal, then the terminal with its port
 * forwards, then a bar above it once the session is over. attach_session binds a session and
 * starts two tasks, which pass its statuses and its exit to the view, while one tick task serves
 * the view across sessions. render picks the layout from the state these leave behind and opens
 * the prompts that apply_status asked for. The exit and the end of the statuses come in either
 * order, so each sets a flag that the other's handler reads.
 */
#include "quorvane/components/ssh/view/ssh_terminal_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "quorvane/components/ssh/view/queue_wait.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/runtime/ssh_backend.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::ssh::view {

namespace vault = services::vault;
using components::ssh::host_key_dialog::HostKeyPromptData;

namespace {

constexpr ::ui::Duration kTick = std::chrono::milliseconds(16);
// How long the card's opacity takes to reach a new goal from overlay_target.
constexpr ::ui::Duration kOverlayFade = std::chrono::milliseconds(200);
// Used as a marker too: render_ended compares the bar's text with it to tell a plain close from an
// error, so a plain close has to be reported with this very constant.
constexpr std::string_view kConnectionClosed = "Connection closed.";

::ui::Task<void> run_status_pump(::ui::WeakEntity<SshTerminalView> self, ::ui::App& app,
                                 SshTerminalView::Statuses statuses) {
    // Statuses are applied one at a time in queue order. The receiver is this coroutine's own
    // parameter, so it lives as long as the wait in next_from_queue, as that function requires.
    while (auto status = co_await next_from_queue(statuses)) {
        const bool alive = self.update(app, [&](SshTerminalView& view, ::ui::Context<SshTerminalView>& cx) {
            view.apply_status(std::move(*status), cx);
        });
        // The update reports false once the view is gone; returning then also drops the receiver.
        if (!alive) {
            co_return;
        }
    }
    // Reached only when the senders are gone and the queue is drained, so on_status_ended runs
    // after the last status has been applied and can rely on no Ready coming later.
    self.update(app, [](SshTerminalView& view, ::ui::Context<SshTerminalView>& cx) { view.on_status_ended(cx); });
}

::ui::Task<void> run_closed_watcher(::ui::WeakEntity<SshTerminalView> self, ::ui::App& app,
                                    SshTerminalView::ClosedReceiver closed) {
    // No value means the sender was dropped without a signal, as when its exit callback is
    // destroyed unrun. That is not the end of a session, so the view is not told.
    if (!co_await closed.recv()) {
        co_return;
    }
    self.update(app, [](SshTerminalView& view, ::ui::Context<SshTerminalView>& cx) { view.on_session_closed(cx); });
}

::ui::Task<void> run_tick(::ui::WeakEntity<SshTerminalView> self, ::ui::App& app) {
    for (;;) {
        co_await ::ui::Timer::pacing(kTick);
        const bool alive = self.update(app, [](SshTerminalView& view, ::ui::Context<SshTerminalView>& cx) {
            const ::ui::Instant now = cx.now();
            std::optional<::ui::Duration> since_ready;
            if (view.ready_at) {
                since_ready = now - *view.ready_at;
            }
            // The loop keeps running for the view's whole life, but it asks for a redraw only
            // while the step walk or the settling after Ready is moving, so an idle tab costs a
            // wake-up and no rendering.
            if (tick_wants_redraw(view.step_from, view.step, now - view.step_changed_at,
                                  status_is<ConnectionStatus::Ready>(view.status), since_ready)) {
                cx.notify();
            }
        });
        if (!alive) {
            co_return;
        }
    }
}

// Forgets a handle's registration and its open dialog. The registration's builder and an open dialog's content hold
// the handle and the decision sender, and the open dialog stays referenced from its own dismiss subscription: left
// alone, they would outlive the view and keep the session waiting on a prompt nobody can answer.
template <typename T>
void release_dialog(const ui_primitives::dialog::DialogHandle<T>& handle) {
    std::shared_ptr<ui_primitives::dialog::DialogHandleState<T>> state;
    {
        // The handle's state is locked into a strong pointer before it is forgotten, so the open
        // dialog can still be reached below. Clearing on_dismiss first frees the decision sender
        // it holds, and no default answer is sent from here. The braces end the borrow before the
        // dialog is let go.
        auto inner = handle.cell().borrow_mut();
        state = inner->state.lock();
        inner->state.reset();
        inner->on_dismiss = nullptr;
    }
    if (state) {
        // Declared outside the inner braces so that the dialog's entity is destroyed after the
        // borrow of the state's view has ended; code run by that destruction can then borrow the
        // cell again.
        std::optional<::ui::Entity<ui_primitives::dialog::DialogView<T>>> open;
        {
            auto held = state->view.borrow_mut();
            open = std::move(*held);
            *held = std::nullopt;
        }
    }
}

}  // namespace

// Releases both dialogs once: the handles are forgotten afterwards, so a second call does nothing.
void PromptDialogsRelease::release() {
    if (handles_) {
        release_dialog(handles_->first);
        release_dialog(handles_->second);
        handles_.reset();
    }
}

// Builds the view and binds its first session. The companion flag is set before attach_session so
// the view is complete when the session's tasks are spawned. Both decision senders may be absent,
// in which case a dismissed prompt sends nothing.
SshTerminalView SshTerminalView::create(
    SshHostTarget target, ::ui::Entity<terminal_ui::view::TerminalView> terminal, tabs::TabIdCell tab_id,
    Statuses statuses, ClosedReceiver closed,
    std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_decision_tx,
    std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_decision_tx, bool show_companion_step,
    ::ui::Context<SshTerminalView>& cx) {
    SshTerminalView view(std::move(target), std::move(terminal), std::move(tab_id));
    view.show_companion_step = show_companion_step;
    view.prompt_dialogs_release = PromptDialogsRelease(view.host_key_dialog, view.companion_dialog);
    view.attach_session(std::move(statuses), std::move(closed), std::move(host_key_decision_tx),
                        std::move(companion_decision_tx), cx);
    // Spawned here and not in attach_session: the tick reads whatever session state the view holds
    // at that moment, so one task serves the first session and the reconnects.
    view.tick_task =
        cx.spawn([](::ui::WeakEntity<SshTerminalView> self, ::ui::App& app) { return run_tick(std::move(self), app); });
    return view;
}

// Binds a session to the view, called by create for the first and by the opener for a reconnect.
// State of the previous session is reset, with one exception: had_shell stays, so that a reconnect
// that fails still counts as a tab with output worth keeping. Clearing ended_text takes the bar
// away and brings the connection card back over the terminal.
void SshTerminalView::attach_session(Statuses statuses, ClosedReceiver closed,
                                     std::optional<quorvane_core::ssh::QueueSender<HostKeyDecision>> host_key_tx,
                                     std::optional<quorvane_core::ssh::QueueSender<CompanionDecision>> companion_tx,
                                     ::ui::Context<SshTerminalView>& cx) {
    status = ConnectionStatus{ConnectionStatus::Connecting{}};
    step = step_from = 0;
    step_changed_at = cx.now();
    ready_at.reset();
    companion_state.reset();
    session_closed = false;
    status_ended = false;
    ended_text.reset();
    hops.clear();
    for (auto& row : forwards) {
        row = ForwardRow{row.rule, 0, {}, 0};  // started again with the new session
    }
    // Stored before the dismiss callbacks are set, because those copy the senders. In the other
    // order a dismissed prompt would send its default answer to the previous session, and the new
    // one would go on waiting.
    host_key_decision_tx = std::move(host_key_tx);
    companion_decision_tx = std::move(companion_tx);

    // A prompt that goes without a button's answer gets the safe default, so the session never waits for good.
    host_key_dialog.set_on_dismiss([answered = host_key_answered, tx = host_key_decision_tx](::ui::App&) {
        // The flag is shared with the prompt dialog. Reading it also puts it back to false, so the
        // next prompt of the same session starts out unanswered.
        const bool was_answered = std::exchange(*answered, false);
        if (!was_answered && tx) {
            tx->send(HostKeyDecision::Reject);
        }
    });
    companion_dialog.set_on_dismiss([answered = companion_answered, tx = companion_decision_tx](::ui::App&) {
        const bool was_answered = std::exchange(*answered, false);
        if (!was_answered && tx) {
            tx->send(CompanionDecision::ContinueWithout);
        }
    });

    // The receiver is moved through the closure into the pump's own parameter. Assigning the task
    // replaces the one of the previous session, so the view holds a single pump.
    status_task =
        cx.spawn([statuses = std::move(statuses)](::ui::WeakEntity<SshTerminalView> self, ::ui::App& app) mutable {
            return run_status_pump(std::move(self), app, std::move(statuses));
        });
    closed_task =
        cx.spawn([closed = std::move(closed)](::ui::WeakEntity<SshTerminalView> self, ::ui::App& app) mutable {
            return run_closed_watcher(std::move(self), app, std::move(closed));
        });
    cx.notify();
}

// Sorts a status into one of two groups. Host metadata, jump hops and forwards are side reports:
// they update their own data and return, because storing them in `status` would displace Ready and
// move the step. The others become the current status, except a failure after a shell was shown,
// which becomes the text of the ended bar.
void SshTerminalView::apply_status(ConnectionStatus next, ::ui::Context<SshTerminalView>& cx) {
    if (const auto* metadata = std::get_if<ConnectionStatus::HostMetadata>(&next.value)) {
        apply_host_metadata(metadata->metadata, cx);
        return;
    }
    if (const auto* hop = std::get_if<ConnectionStatus::JumpHop>(&next.value)) {
        // Hops may be reported in any order: a first report for hop 2 grows an empty list to three
        // rows, with rows 0 and 1 at their defaults until their own reports come.
        if (hops.size() <= hop->hop) {
            hops.resize(hop->hop + 1);
        }
        hops[hop->hop] = HopRow{hop->host, hop->port, hop->stage};
        cx.notify();
        return;
    }
    if (const auto* forward = std::get_if<ConnectionStatus::Forward>(&next.value)) {
        // Rows are matched by the rule's id, so a report for an unknown id changes no row.
        for (auto& row : forwards) {
            if (row.rule.id == forward->id) {
                row.state = forward->state;
                row.error = forward->error;
                row.bound_port = forward->bound_port;
            }
        }
        cx.notify();
        return;
    }
    if (const auto* failed = std::get_if<ConnectionStatus::Failed>(&next.value); failed && (is_ready() || had_shell)) {
        // The tab has shown a shell: its output stays, and the failure goes to the bar over it.
        if (!ended_text) {
            // The first reason stays: when the exit is signalled after this,
            // mark_connection_closed finds the text set and keeps it. `status` is left alone, so a
            // connection lost after Ready still counts as ready, and is_ready here tells a lost
            // session from a reconnect that did not get that far.
            ended_text = is_ready() ? "Connection lost: " + failed->message : "Could not reconnect: " + failed->message;
        }
        cx.notify();
        return;
    }
    const std::size_t next_step = status_step_index(next, show_companion_step);
    if (next_step != step) {
        // An advance walks and a step back jumps. Going from 0 to 2 starts at 0 and reaches 1
        // after 150 ms and 2 after 300 ms. Going from 2 to a failure at 1 gives step_from 1, equal
        // to the goal, so there is nothing to animate.
        step_from = std::min(next_step, step);
        step = next_step;
        step_changed_at = cx.now();
    }
    // Moved only after status_step_index has read it; from here on the code looks at the member
    // and not at the parameter.
    status = std::move(next);
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            using S = ConnectionStatus;
            if constexpr (std::is_same_v<T, S::HostKeyPrompt>) {
                *pending_host_key = value.info;
                // There is no window here to open a dialog in, so the request is just noted, and
                // the next render that draws the card opens it. The key's details wait in the
                // pending slot until the dialog's content is built.
                host_key_prompt_requested = true;
            } else if constexpr (std::is_same_v<T, S::Ready>) {
                // Starts the clock for the last step's settling and for the card's fade.
                ready_at = cx.now();
                // Stays set for the life of the view and decides from now on whether an end is
                // shown as a bar over the output or as a failed card.
                had_shell = true;
            } else if constexpr (std::is_same_v<T, S::CompanionPrompt>) {
                *pending_companion_prompt = value.info;
                companion_prompt_requested = true;
                companion_state = CompanionStepState::WaitingForDecision;
            } else if constexpr (std::is_same_v<T, S::CheckingCompanion>) {
                companion_state = CompanionStepState::Checking;
            } else if constexpr (std::is_same_v<T, S::InstallingCompanion>) {
                companion_state = CompanionStepState::Installing;
            } else if constexpr (std::is_same_v<T, S::UpdatingCompanion>) {
                companion_state = CompanionStepState::Updating;
            } else if constexpr (std::is_same_v<T, S::CompanionReady>) {
                companion_state = CompanionStepState::Ready;
            } else if constexpr (std::is_same_v<T, S::StartingShell>) {
                companion_state = CompanionStepState::Unavailable;
            }
        },
        status.value);
    // The exit was signalled before this Ready was taken from the queue, and on_session_closed put
    // it off. Now the end can be shown as a closed session with its output, not as a failed
    // connection.
    if (is_ready() && session_closed) {
        mark_connection_closed(cx);
        return;
    }
    cx.notify();
}

// Shows the detected icon on the tab and stores the detected system and icon with the host in the
// vault. The tab is updated on each report, while the vault is written only when something was
// detected and it differs from what is stored.
void SshTerminalView::apply_host_metadata(const session::DetectedHostMetadata& metadata, ::ui::App& app) {
    // Only keys the program draws reach the tab and the vault; anything else a host reports is the plain server.
    const std::string icon = host_icon_key(metadata.icon);
    // A report that arrives after every account was locked finds no tab model: the tab went with it.
    if (tab_id && *tab_id && tabs::has_tab_manager(app)) {
        tabs::TabExt::tab_manager(app).set_icon(**tab_id, tabs::TabIcon::host(icon), app);
    }
    // Nothing was detected: the tab shows "server", but values saved by an earlier connection are
    // not erased.
    if (!metadata.os && !metadata.icon) {
        return;
    }
    // A missing icon is stored as missing, while an unknown one is stored as "server". A report
    // with a system but no icon therefore draws "server" on the tab and clears the icon in the
    // vault.
    const std::optional<std::string> stored_icon = metadata.icon ? std::optional<std::string>(icon) : std::nullopt;
    for (const auto& host : vault::vault_items(app).ssh_hosts) {
        if (host.id != target.host_id) {
            continue;
        }
        // Connecting again to an unchanged host ends here, without a vault write.
        if (host.content.os == metadata.os && host.content.icon == stored_icon) {
            return;
        }
        // The upsert carries the host's whole content, so it starts from a copy of what is stored
        // and changes two fields; a body built from the metadata alone would lose the rest.
        auto body = host.content;
        body.os = metadata.os;
        body.icon = stored_icon;
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::types::VaultItemKind::SshHost, host.id, to_content_value(body))};
        // A failed save is only logged: the session goes on and the tab keeps the icon set above.
        // The function returns right after this, so the loop does not go on through a host list
        // that the mutation may have changed.
        if (auto saved = vault::mutate_vault(app, batch); !saved) {
            QLOG_ERROR("quorvane::components::ssh::view", "failed to persist detected host metadata: {}",
                       saved.error().message());
        }
        return;
    }
}

// Notes the exit and shows it if the outcome is already known. While statuses can still arrive it
// waits: either Ready comes and apply_status finishes the job, or the queue ends and
// on_status_ended does. A failure on the card is left as it is, since its message says more than
// "Connection closed."
void SshTerminalView::on_session_closed(::ui::Context<SshTerminalView>& cx) {
    session_closed = true;
    // Before Ready the end waits for Ready, unless no Ready can come any more: then the card would spin for good.
    if (is_ready() || (status_ended && !is_failed())) {
        mark_connection_closed(cx);
    }
}

// The counterpart of on_session_closed for the other order of events. If the session has not
// closed yet, only the flag is kept. With Ready or a failure reached there is nothing to decide
// here.
void SshTerminalView::on_status_ended(::ui::Context<SshTerminalView>& cx) {
    status_ended = true;
    if (session_closed && !is_ready() && !is_failed()) {
        mark_connection_closed(cx);
    }
}

// Gives the terminal only while its session is usable. Checking Ready is not enough, because
// `status` stays Ready after a shell's session has ended; ended_text is what marks that.
std::optional<::ui::Entity<terminal_ui::view::TerminalView>> SshTerminalView::ready_terminal() const {
    if (!is_ready() || ended_text) {
        return std::nullopt;
    }
    return terminal;
}

// Ends the session on screen in one of two ways: as a bar over the kept output if the tab has
// shown a shell, otherwise as a failed card with its Close and Reconnect buttons.
void SshTerminalView::mark_connection_closed(::ui::Context<SshTerminalView>& cx) {
    if (is_ready() || had_shell) {
        // A session that had its shell was not a failed connection: it closed, and what it showed stays readable.
        if (!ended_text) {
            // Being ready means this session ran and closed. Otherwise had_shell comes from an
            // earlier session, and it was the reconnect that ended before its shell.
            ended_text = is_ready() ? std::string(kConnectionClosed) : "Could not reconnect.";
        }
        cx.notify();
        return;
    }
    status = ConnectionStatus{ConnectionStatus::Failed{std::string(kConnectionClosed)}};
    ready_at.reset();
    // Computed from the status set just above, so the order matters. Setting step_from to the same
    // value skips the walk, and the failed step is marked at once.
    step = step_from = status_step_index(status, show_companion_step);
    step_changed_at = cx.now();
    cx.notify();
}

// Called by render on the path that also lays out the dialogs' anchors. Taking each flag back to
// false makes a request open its dialog once, however often the view renders. The callbacks copy
// the dialog handles, so they do not depend on the view being there in the next frame.
void SshTerminalView::open_requested_prompts(::ui::Window& window, ::ui::Context<SshTerminalView>&) {
    // Shown once this frame has laid out the anchors, which bind the handles to this view's tree.
    if (std::exchange(host_key_prompt_requested, false)) {
        window.on_next_frame(
            [dialog = host_key_dialog](::ui::Window& w, ::ui::App& app) { dialog.show_internal(w, app, true); });
    }
    if (std::exchange(companion_prompt_requested, false)) {
        window.on_next_frame(
            [dialog = companion_dialog](::ui::Window& w, ::ui::App& app) { dialog.show_internal(w, app, true); });
    }
}

namespace {

// The state a step row shows, named in its circle's element id ("ssh-step-done", i) so drivers can read it.
constexpr std::string_view kStateNames[] = {"pending", "active", "done", "failed", "unavailable"};

// The card's footer buttons: small text, 1.5 rem high, compact.
ui_primitives::button::Button card_button(::ui::ElementId id, const char* label,
                                          components::ui::ButtonVariant variant) {
    return std::move(
        components::ui::ButtonExt::btn_variant(
            components::ui::button_cursor_style(ui_primitives::button::Button::keyed(std::move(id))), variant)
            .h(::ui::rems(1.5f))
            .padding_x(::ui::rems(0.625f))
            .text_size(::ui::rems(0.8125f))
            .child(::ui::AnyElement(::ui::text(label))));
}

::ui::Hsla state_color(StepState state, const theme::Theme& theme) {
    // Pending and Unavailable share the muted colour.
    switch (state) {
        case StepState::Done:
            return theme.palette.green.to_hsla();
        case StepState::Active:
            return theme.palette.yellow.to_hsla();
        case StepState::Failed:
            return theme.palette.red.to_hsla();
        default:
            return theme.text_muted.to_hsla();
    }
}

::ui::AnyElement render_step_row(std::size_t index, const StepDef& def, StepState state, const StepClock& clock,
                                 const SshTerminalView& view, bool last, const theme::Theme& theme, ::ui::App& app) {
    const ::ui::Hsla color = state_color(state, theme);
    // The connector under a step fills while the walk passes it: whole below the animated step, growing with the
    // fraction under the animated one while it still has to move on.
    float fill = 0;
    const bool growing = index == clock.animated_step && clock.animated_step < view.step;
    // With a walk from 0 to 2 and 225 ms elapsed, the animated step is 1 and the fraction 0.5: the
    // connector of row 0 is filled to 32 px, that of row 1 to 16 px, and row 2 has none. Once the
    // walk arrives, the row it stopped at has no fill.
    if (index < clock.animated_step) {
        fill = 32;
    } else if (growing) {
        fill = 32 * clock.fraction;
    }
    std::string description(def.description);
    // The flag has to be checked along with the index: without the companion step, index 2 is
    // Session Ready, whose description must stay. Before the first companion status the step shows
    // its standard text.
    if (view.show_companion_step && index == kCompanionStepIndex && view.companion_state) {
        description = std::string(companion_state_text(*view.companion_state));
    }
    ::ui::Div circle =
        ::ui::div()
            .id(::ui::ElementId("ssh-step-" + std::string(kStateNames[static_cast<std::size_t>(state)]), index))
            .flex()
            .items_center()
            .justify_center()
            .size(::ui::px(32))
            .rounded_full()
            .border(2)
            .border_color(color)
            .text_color(color);
    if (state == StepState::Active) {
        circle.child(components::ui::loading_spinner(::ui::px(16), app));
    } else {
        // Pending and Unavailable steps keep the step's own icon; Done and Failed replace it with
        // a mark, and Active has the spinner instead.
        std::string_view icon = def.icon;
        if (state == StepState::Done) {
            icon = "check";
        } else if (state == StepState::Failed) {
            icon = "xmark";
        }
        circle.child(ui_primitives::icon::Icon::named(icon).size(::ui::px(16)));
    }
    ::ui::Div left = ::ui::div().flex().flex_col().items_center().child(std::move(circle));
    if (!last) {
        ::ui::Div track = ::ui::div()
                              .id(::ui::ElementId("ssh-step-connector", index))
                              .relative()
                              .w(::ui::px(2))
                              .flex_grow()
                              .bg(theme.border.to_hsla())
                              .child(::ui::div()
                                         .absolute()
                                         .top(::ui::px(0))
                                         .left(::ui::px(0))
                                         .w_full()
                                         .h(::ui::px(fill))
                                         .bg(color.opacity(0.6f)));
        if (growing && !view.is_failed() && clock.fraction > 0) {
            // The opacity swings between 0.1 and 0.25. The absolute value folds the sine, so one
            // phase cycle of a second holds two pulses: phase 0 gives 0.1, 0.25 gives 0.25, 0.5 is
            // back at 0.1.
            const float pulse = 0.1f + 0.15f * std::abs(std::sin(2.0f * std::numbers::pi_v<float> * clock.pulse_phase));
            track.child(::ui::div().absolute().inset(::ui::px(0)).bg(color.opacity(pulse)));
        }
        left.child(std::move(track));
    }
    ::ui::Div text =
        ::ui::div()
            .flex()
            .flex_col()
            .child(::ui::text(std::string(def.title)))
            .child(::ui::div().text_color(theme.text_muted.to_hsla()).child(::ui::text(std::move(description))));
    if (!last) {
        // This padding makes the row taller than its circle, and the connector grows into that
        // height. The last row has no connector and needs no room for one.
        text.padding_bottom(::ui::rems(2));
    }
    return ::ui::AnyElement(::ui::div()
                                .id(::ui::ElementId("ssh-step", index))
                                .flex()
                                .flex_row()
                                .gap(::ui::px(12))
                                .child(std::move(left))
                                .child(std::move(text)));
}

}  // namespace

// Finds the host by its id in the vault as it is now, so a reconnect uses edits made since the tab
// was opened. The result is a copy, which lets a click handler keep it after the vault's list
// changes.
std::optional<services::vault::types::VaultItem<services::vault::types::SshHost>> SshTerminalView::host_to_reconnect(
    ::ui::App& app) const {
    // A host gone from the vault (deleted, not synchronised yet) cannot be opened again.
    for (const auto& host : vault::vault_items(app).ssh_hosts) {
        if (host.id == target.host_id) {
            return host;
        }
    }
    return std::nullopt;
}

::ui::AnyElement SshTerminalView::render_ended(::ui::Context<SshTerminalView>& cx) {
    // Needs ended_text to be set, which render checks before coming here; the text is dereferenced
    // without another look.
    const theme::Theme& theme = theme::app_theme(cx);
    const bool plain_close = *ended_text == kConnectionClosed;
    const ::ui::Hsla accent = plain_close ? theme.text_muted.to_hsla() : theme.palette.red.to_hsla();
    ::ui::Div bar =
        ::ui::div()
            .id("ssh-ended-bar")
            .flex()
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.5f))
            .padding_x(::ui::rems(0.75f))
            .padding_y(::ui::rems(0.375f))
            .border_bottom(1)
            .border_color(theme.border.to_hsla())
            .bg(theme.surface.to_hsla())
            .text_color(theme.palette.foreground.to_hsla())
            .child(::ui::div().text_color(accent).child(
                ui_primitives::icon::Icon::named(plain_close ? "xmark" : "alert-triangle").size(::ui::px(14))))
            .child(::ui::div()
                       .id("ssh-ended-text")
                       .flex_grow()
                       .min_w(::ui::px(0))
                       .truncate()
                       .text_size(::ui::rems(0.875f))
                       .child(::ui::text(*ended_text)));
    const auto again = host_to_reconnect(cx);
    if (again && reconnect) {
        // The handler owns copies of the callback and the host and holds the view weakly.
        // Reconnecting updates the view and replaces what it shows, so nothing the handler uses
        // may depend on this render.
        bar.child(card_button("ssh-reconnect", "Reconnect", components::ui::ButtonVariant::Primary)
                      .on_click([self = cx.weak_entity(), reopen = reconnect, host = *again](
                                    const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& app) {
                          reopen(app, self, host);
                          w.stop_propagation();
                      }));
    }
    // Captures the shared id cell, not the id in it, so the tab to close is looked up when the
    // button is clicked.
    bar.child(card_button("ssh-close", "Close", components::ui::ButtonVariant::Secondary)
                  .on_click([tab = tab_id](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& app) {
                      tabs::close_tab(tab, app);
                      w.stop_propagation();
                  }));
    // The terminal keeps the rest of the tab: its output stays readable, scrollable and copyable.
    return ::ui::AnyElement(::ui::div()
                                .size_full()
                                .flex()
                                .flex_col()
                                .child(std::move(bar))
                                .child(::ui::div().flex_grow().min_h(::ui::px(0)).child(terminal_with_forwards(cx))));
}

namespace {

// Indexed by the stage number of a jump hop; card_body limits the index to 3, so the order and the
// count of these texts matter.
constexpr std::string_view kHopStageTexts[] = {"connecting", "host key verified", "logged in", "open to the next host"};
// Indexed by the numeric value of the forward's state, so the texts have to follow the order of
// that enumeration.
constexpr std::string_view kForwardStateTexts[] = {"starting", "active", "stopped", "failed"};

// Describes a rule in one line. A port the session has reported takes precedence over the
// configured one, and an empty bind address is shown as "*". A Remote rule with no address, bind
// port 0 and reported port 40123 to db:5432 reads "Remote *:40123 → db:5432".
std::string forward_label(const quorvane_core::ssh::ForwardRule& rule, std::uint16_t bound_port) {
    using Kind = quorvane_core::ssh::ForwardRule::Kind;
    const std::uint16_t port = bound_port != 0 ? bound_port : rule.bind_port;
    const std::string bind =
        (rule.bind_address.empty() ? std::string("*") : rule.bind_address) + ":" + std::to_string(port);
    const std::string target = rule.target_host + ":" + std::to_string(rule.target_port);
    switch (rule.kind) {
        case Kind::Local:
            return "Local " + bind + " \u2192 " + target;
        case Kind::Remote:
            return "Remote " + bind + " \u2192 " + target;
        case Kind::Dynamic:
            return "SOCKS " + bind;
    }
    // Reached only for a kind outside the three above; the bare address is still a usable label.
    return bind;
}

}  // namespace

::ui::AnyElement SshTerminalView::terminal_with_forwards(::ui::Context<SshTerminalView>& cx) {
    // Without forwards the terminal gets the whole area, with no empty list and no border below
    // it.
    if (forwards.empty()) {
        return ::ui::AnyElement(::ui::div().size_full().child(::ui::view(terminal)));
    }
    const theme::Theme& theme = theme::app_theme(cx);
    ::ui::Div list = ::ui::div()
                         .id("ssh-forwards")
                         .flex()
                         .flex_col()
                         .gap(::ui::px(2))
                         .padding_x(::ui::rems(0.75f))
                         .padding_y(::ui::rems(0.25f))
                         .border_top(1)
                         .border_color(theme.border.to_hsla())
                         .bg(theme.surface.to_hsla())
                         .text_size(::ui::rems(0.8125f))
                         .text_color(theme.palette.foreground.to_hsla());
    for (std::size_t i = 0; i < forwards.size(); ++i) {
        const ForwardRow& row = forwards[i];
        const auto state = static_cast<quorvane_core::ssh::ForwardState>(row.state);
        // A forward that is still starting counts as running, so its button offers Stop and it can
        // be given up before it is active.
        const bool running =
            state == quorvane_core::ssh::ForwardState::Active || state == quorvane_core::ssh::ForwardState::Starting;
        // The state is kept as a plain number, so the index is limited: a value above 3 reads as
        // "failed" and does not run past the table.
        std::string state_text(kForwardStateTexts[std::min<std::size_t>(row.state, 3)]);
        if (!row.error.empty()) {
            state_text += ": " + row.error;
        }
        const ::ui::Hsla state_color =
            state == quorvane_core::ssh::ForwardState::Failed
                ? theme.palette.red.to_hsla()
                : (state == quorvane_core::ssh::ForwardState::Active ? theme.palette.green.to_hsla()
                                                                     : theme.text_muted.to_hsla());
        ::ui::Div line = ::ui::div()
                             .id(::ui::ElementId("ssh-forward", i))
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(::ui::rems(0.5f))
                             .child(::ui::div().child(::ui::text(forward_label(row.rule, row.bound_port))))
                             .child(::ui::div()
                                        .id(::ui::ElementId("ssh-forward-state", i))
                                        .flex_grow()
                                        .min_w(::ui::px(0))
                                        .truncate()
                                        .text_color(state_color)
                                        .child(::ui::text(std::move(state_text))));
        // After the end there is no session to take a command, so the rows stay for information
        // without their buttons.
        if (!has_ended()) {
            line.child(card_button(::ui::ElementId(running ? "ssh-forward-stop" : "ssh-forward-start", i),
                                   running ? "Stop" : "Start", components::ui::ButtonVariant::Secondary)
                           .on_click([term = terminal, rule = row.rule, running](const ::ui::ClickEvent&,
                                                                                 ::ui::Window& w, ::ui::App& app) {
                               // The backend is looked up at the click, not at render time,
                               // because a reconnect puts a new one into the same terminal. If it
                               // is not an SSH session the cast gives null and the click has no
                               // effect beyond being consumed.
                               const auto* ssh = dynamic_cast<const terminal_ui::runtime::SshSessionBackend*>(
                                   &term.read(app).terminal().backend());
                               if (ssh != nullptr) {
                                   namespace qssh = quorvane_core::ssh;
                                   // Stopping needs just the id, while starting sends the rule
                                   // whole. The row is not changed here: its new state comes back
                                   // as a Forward status through apply_status.
                                   ssh->session().send(running ? qssh::Command{qssh::Command::StopForward{rule.id}}
                                                               : qssh::Command{qssh::Command::StartForward{rule}});
                               }
                               w.stop_propagation();
                           }));
        }
        list.child(std::move(line));
    }
    return ::ui::AnyElement(::ui::div()
                                .size_full()
                                .flex()
                                .flex_col()
                                .child(::ui::div().flex_grow().min_h(::ui::px(0)).child(::ui::view(terminal)))
                                .child(std::move(list)));
}

::ui::Div SshTerminalView::card_header(bool failed, ::ui::App& app) const {
    const theme::Theme& theme = theme::app_theme(app);
    ::ui::Div title_column =
        ::ui::div()
            .flex()
            .flex_col()
            .flex_grow()
            .min_w(::ui::px(0))
            .child(::ui::div()
                       .id("ssh-card-title")
                       .font_weight(::ui::FontWeight::medium())
                       .child(::ui::text(failed ? "Connection Failed" : "Establishing Connection")))
            .child(::ui::div()
                       .id("ssh-card-subtitle")
                       .text_size(::ui::rems(0.875f))
                       .text_color(theme.text_muted.to_hsla())
                       .truncate()
                       .child(::ui::text(*target.name + " \u2014 " + *target.endpoint)));
    ::ui::Div header = ::ui::div().flex().flex_row().items_center().gap(::ui::px(12)).child(std::move(title_column));
    if (!failed) {
        // Three dots pulsing a third of a cycle apart while the connection is being made.
        ::ui::Div dots = ::ui::div().id("ssh-connecting-dots").flex().flex_row().gap(::ui::px(4));
        const ::ui::Hsla dot_color = theme.text_muted.to_hsla();
        for (std::uint64_t n = 0; n < 3; ++n) {
            dots.child(::ui::with_animation(
                ::ui::ElementId("ssh-connecting-dot", n), ::ui::Animation{std::chrono::milliseconds(1800)}.repeat(),
                [n, dot_color](float t) {
                    // Each dot runs the same wave shifted by a third. At t = 0.25 the phases are
                    // 0.25, 0.58 and 0.92, which gives waves of 1, 0.25 and 0.25 and so opacities
                    // of 0.8, 0.425 and 0.425. The fmod keeps the phase below 1 when the shift
                    // passes the end of the cycle.
                    const float phase = std::fmod(t + static_cast<float>(n) / 3.0f, 1.0f);
                    const float wave = 0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * phase);
                    return ::ui::AnyElement(
                        ::ui::div().size(::ui::rems(0.375f)).rounded_full().bg(dot_color.opacity(0.3f + 0.5f * wave)));
                }));
        }
        header.child(std::move(dots));
    }
    return header;
}

// Returns the parts as a flat list, so that they become direct children of the card and its gap
// separates them: the steps, one line for each jump host, then the status line.
std::vector<::ui::AnyElement> SshTerminalView::card_body(const StepInputs& inputs, const StepClock& clock,
                                                         ::ui::App& app) const {
    const theme::Theme& theme = theme::app_theme(app);
    std::vector<::ui::AnyElement> body;
    const auto defs = step_defs(show_companion_step);
    ::ui::Div steps = ::ui::div().id("ssh-steps").flex().flex_col();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        steps.child(render_step_row(i, defs[i], step_state(i, inputs), clock, *this, i + 1 == defs.size(), theme, app));
    }
    body.emplace_back(std::move(steps));
    // Empty for a host reached directly, and then no line is added. Hops are counted from 0 in the
    // reports and from 1 on the card.
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const HopRow& hop = hops[i];
        body.emplace_back(::ui::div()
                              .id(::ui::ElementId("ssh-hop", i))
                              .text_size(::ui::rems(0.8125f))
                              .text_color(theme.text_muted.to_hsla())
                              .child(::ui::text("Jump host " + std::to_string(i + 1) + ": " + hop.host + ":" +
                                                std::to_string(hop.port) + " \u2014 " +
                                                std::string(kHopStageTexts[std::min<std::size_t>(hop.stage, 3)]))));
    }
    body.emplace_back(::ui::div()
                          .id("ssh-status-text")
                          .text_size(::ui::rems(0.875f))
                          .text_color(inputs.failed ? theme.palette.red.to_hsla() : theme.text_muted.to_hsla())
                          .child(::ui::text(status_text(status, *target.endpoint))));
    return body;
}

::ui::Div SshTerminalView::card_footer(::ui::Context<SshTerminalView>& cx) const {
    ::ui::Div footer = ::ui::div().flex().flex_row().justify_end().gap(::ui::rems(0.5f));
    footer.child(card_button("ssh-close", "Close", components::ui::ButtonVariant::Secondary)
                     .on_click([tab = tab_id](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& app) {
                         tabs::close_tab(tab, app);
                         w.stop_propagation();
                     }));
    // Reconnect is offered only when the host is still in the vault and the opener has set the
    // callback; otherwise Close stands alone.
    const auto again = host_to_reconnect(cx);
    if (again && reconnect) {
        footer.child(card_button("ssh-reconnect", "Reconnect", components::ui::ButtonVariant::Primary)
                         .on_click([self = cx.weak_entity(), reopen = reconnect, host = *again](
                                       const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& app) {
                             reopen(app, self, host);
                             w.stop_propagation();
                         }));
    }
    return footer;
}

// Lays out the anchors of both prompts with the functions that build their contents. Those
// functions run when a dialog opens, not on each render, and they hold the view weakly: a view
// that is gone gives no content.
std::vector<::ui::AnyElement> SshTerminalView::prompt_dialogs(::ui::WeakEntity<SshTerminalView> self) const {
    std::vector<::ui::AnyElement> dialogs;
    dialogs.emplace_back(
        components::ui::app_dialog(host_key_dialog)
            .content([self](::ui::Window&, ::ui::App& app) -> std::optional<::ui::Entity<HostKeyPromptDialog>> {
                // The view is read when the dialog opens, so nothing of the session outlives it here.
                auto view = self.upgrade();
                if (!view) {
                    return std::nullopt;
                }
                const SshTerminalView& v = view->read(app);
                // Takes the details out of the pending slot, so one prompt makes one dialog;
                // opening again without a new prompt finds the slot empty and gives no content.
                std::optional<HostKeyInfo> info = std::exchange(*v.pending_host_key, std::nullopt);
                if (!info) {
                    return std::nullopt;
                }
                // The dialog gets the same answered flag that the dismiss callback reads, and the
                // sender of the session that is attached now. That is how a button's answer keeps
                // the default from being sent after it.
                HostKeyPromptData data{info->key_type, info->fingerprint,   info->expected_fingerprint,
                                       v.target,       v.host_key_answered, v.host_key_decision_tx};
                return app.make_entity<HostKeyPromptDialog>([&](::ui::Context<HostKeyPromptDialog>&) {
                    return HostKeyPromptDialog(std::move(data), v.host_key_dialog);
                });
            })
            .panel_style(components::ui::panel_width(kHostKeyPromptWidth)));
    dialogs.emplace_back(
        components::ui::app_dialog(companion_dialog)
            .content([self](::ui::Window&, ::ui::App& app) -> std::optional<::ui::Entity<CompanionPromptDialog>> {
                auto view = self.upgrade();
                if (!view) {
                    return std::nullopt;
                }
                const SshTerminalView& v = view->read(app);
                // Works as for the host key: the slot is emptied when the dialog is built, so the
                // details are used once.
                std::optional<CompanionPromptInfo> info = std::exchange(*v.pending_companion_prompt, std::nullopt);
                if (!info) {
                    return std::nullopt;
                }
                CompanionPromptData data{std::move(*info), v.target, v.companion_answered, v.companion_decision_tx};
                return app.make_entity<CompanionPromptDialog>([&](::ui::Context<CompanionPromptDialog>&) {
                    return CompanionPromptDialog(std::move(data), v.companion_dialog);
                });
            })
            .panel_style(components::ui::panel_width(kCompanionPromptWidth)));
    return dialogs;
}

::ui::AnyElement SshTerminalView::render(::ui::Window& window, ::ui::Context<SshTerminalView>& cx) {
    // Checked first because `status` can still be Ready after the end, and the code below would
    // then fade the card out and show a terminal without its ended bar.
    if (ended_text) {
        return render_ended(cx);
    }
    const ::ui::Instant now = cx.now();
    std::optional<::ui::Duration> since_ready;
    if (ready_at) {
        since_ready = now - *ready_at;
    }
    const float target_opacity = overlay_target(is_ready(), since_ready);
    // The transition is keyed by the entity, so tabs do not share a fade. The clamp keeps the
    // result a valid opacity.
    const float opacity =
        std::clamp(window.use_transition(::ui::ElementId("ssh-overlay-fade", cx.entity_id()), target_opacity,
                                         target_opacity, kOverlayFade, ::ui::ease_out_quint),
                   0.0f, 1.0f);
    // Once practically invisible, the overlay is left out entirely, so it no longer covers the
    // terminal, and the list of forwards appears with this layout.
    if (opacity < 0.01f) {
        return terminal_with_forwards(cx);
    }

    const StepClock clock = step_clock(step_from, step, now - step_changed_at);
    const bool failed = is_failed();
    // The last value holds the check mark back until 200 ms after Ready; until then the final step
    // keeps its spinner.
    StepInputs inputs{step,
                      clock.animated_step,
                      show_companion_step,
                      companion_state,
                      failed,
                      is_ready() && since_ready && *since_ready >= kReadySettle};

    // Placed after the early returns on purpose: the dialogs can bind only in a frame that lays
    // out their anchors, which happens further down. A request made while another layout is
    // showing stays flagged.
    open_requested_prompts(window, cx);

    const theme::Theme& theme = theme::app_theme(cx);
    ::ui::Div card = ::ui::div()
                         .id("ssh-connection-card")
                         .flex()
                         .flex_col()
                         .gap(::ui::px(16))
                         .w(::ui::px(384))
                         .padding(::ui::px(20))
                         .rounded(::ui::px(10))
                         .border(1)
                         .border_color(theme.border.to_hsla())
                         .bg(theme.surface.to_hsla())
                         .text_color(theme.palette.foreground.to_hsla());
    card.child(card_header(failed, cx));
    for (::ui::AnyElement& part : card_body(inputs, clock, cx)) card.child(std::move(part));
    // While the connection is being made the card has no buttons; they come with the failure.
    if (failed) card.child(card_footer(cx));

    ::ui::Div overlay = ::ui::div()
                            .id("ssh-overlay")
                            .absolute()
                            .inset(::ui::px(0))
                            .opacity(opacity)
                            .bg(theme.palette.background.to_hsla())
                            .flex()
                            .items_center()
                            .justify_center()
                            .child(std::move(card));

    ::ui::Div root = ::ui::div().size_full();
    // The dialogs hang on the root beside the overlay, not inside it, so the card's fading opacity
    // is not applied to them.
    for (::ui::AnyElement& dialog : prompt_dialogs(cx.weak_entity())) root.child(std::move(dialog));
    // The terminal is laid out under the overlay from the start, so the fade uncovers a view
    // already in place; on a reconnect that includes the output of the session before.
    root.child(::ui::div().relative().size_full().child(::ui::view(terminal)).child(std::move(overlay)));
    return ::ui::AnyElement(std::move(root));
}

}  // namespace quorvane::components::ssh::view
