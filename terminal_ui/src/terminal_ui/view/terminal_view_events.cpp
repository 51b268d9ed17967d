// What the terminal's runtime tells the view: replies to the program's queries go back to the backend at once;
// titles, the clipboard, the exit, shell-integration marks and the working directory are applied to the view.

#include <fmt/format.h>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/protocol/replies.hpp"
#include "terminal_ui/view/line_text.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/window/windows.hpp"

namespace terminal_ui::view {

namespace {

// The view's form of an engine event; none for events whose only effect is their reply.
std::optional<runtime::TerminalEvent> mapped_event(const terminal_engine::Event& event) {
    namespace ev = terminal_engine::event;
    namespace te = runtime::terminal_event;
    if (const auto* title = std::get_if<ev::Title>(&event)) return te::Title{title->title};
    if (std::holds_alternative<ev::ResetTitle>(event)) return te::ResetTitle{};
    if (const auto* store = std::get_if<ev::ClipboardStore>(&event)) return te::ClipboardStore{store->text};
    if (std::holds_alternative<ev::Wakeup>(event)) return te::Wakeup{};
    if (std::holds_alternative<ev::Bell>(event)) return te::Bell{};
    if (std::holds_alternative<ev::Exit>(event)) return te::Exit{};
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TerminalView::read_clipboard_for_program(ui::App& app) const {
    // Only reached when the terminal was configured to let programs read the clipboard at all; even then a copied
    // secret never leaves through it.
    if (sensitive_clipboard_provider_ && sensitive_clipboard_provider_(app)) return std::nullopt;
    std::optional<ui::ClipboardItem> item = ui::read_from_clipboard(app);
    if (!item || item->secret) return std::nullopt;
    return item->text;
}

bool TerminalView::drain_runtime_events(ui::Context<TerminalView>& cx) {
    terminal_->wake_pending()->store(false);
    std::vector<runtime::TerminalEvent> batch;
    batch.reserve(16);
    bool wakeup_pending = false;
    auto append = [&](runtime::TerminalEvent event) {
        if (std::holds_alternative<runtime::terminal_event::Wakeup>(event)) {
            wakeup_pending = true;
            return;
        }
        if (wakeup_pending) {
            batch.emplace_back(runtime::terminal_event::Wakeup{});
            wakeup_pending = false;
        }
        batch.push_back(std::move(event));
    };

    const protocol::replies::ClipboardReader clipboard = [this, &cx] { return read_clipboard_for_program(cx); };
    static const terminal_engine::ColorTable kNoColors{};
    std::size_t taken = 0;
    while (taken < kMaxEventsPerDrain) {
        std::optional<runtime::RuntimeEvent> next = terminal_->events().try_recv();
        if (!next) break;
        ++taken;
        if (const auto* terminal_event = next->as_terminal()) {
            append(*terminal_event);
            continue;
        }
        const terminal_engine::Event& event = *next->as_emulator();
        std::optional<std::string> reply;
        if (std::holds_alternative<terminal_engine::event::ColorRequest>(event)) {
            reply = terminal_->core()->with_term([&](terminal_engine::Term& term) {
                return protocol::replies::reply_bytes_for_event(event, terminal_->size(), term.colors(),
                                                                terminal_->query_colors(), clipboard);
            });
        } else {
            reply = protocol::replies::reply_bytes_for_event(event, terminal_->size(), kNoColors,
                                                             terminal_->query_colors(), clipboard);
        }
        if (reply && !reply->empty()) terminal_->backend().write(*reply);
        if (auto mapped = mapped_event(event)) append(std::move(*mapped));
    }
    if (wakeup_pending) batch.emplace_back(runtime::terminal_event::Wakeup{});

    for (const runtime::TerminalEvent& event : batch) apply_terminal_event(event, cx);
    return taken == kMaxEventsPerDrain;
}

void TerminalView::apply_terminal_event(const runtime::TerminalEvent& event, ui::Context<TerminalView>& cx) {
    namespace te = runtime::terminal_event;
    const bool output = std::holds_alternative<te::Output>(event) || std::holds_alternative<te::Wakeup>(event);
    if (!output) frame_event_pending_ = true;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, te::Output>) {
                mark_startup_fade_ready("output", cx);
            } else if constexpr (std::is_same_v<E, te::Title>) {
                title_ = e.title;  // the render gives it to the window
            } else if constexpr (std::is_same_v<E, te::ResetTitle>) {
                title_ = "Terminal";
            } else if constexpr (std::is_same_v<E, te::Exit>) {
                if (auto on_exit = std::exchange(on_exit_, nullptr)) on_exit(cx);
            } else if constexpr (std::is_same_v<E, te::Bell>) {
                bell_pending_ = true;
                cx.notify();
            } else if constexpr (std::is_same_v<E, te::ClipboardStore>) {
                ui::write_to_clipboard(cx, ui::ClipboardItem{e.text, false});
            } else if constexpr (std::is_same_v<E, te::PromptStart>) {
                prompt_phase_ = PromptPhase::Prompt;
                mark_startup_fade_ready("shell_prompt", cx);
                autocomplete_.on_prompt_start();
            } else if constexpr (std::is_same_v<E, te::CommandStart>) {
                prompt_phase_ = PromptPhase::Input;
                autocomplete_.on_prompt_end(e.cursor);
            } else if constexpr (std::is_same_v<E, te::CommandExecuted>) {
                prompt_phase_ = PromptPhase::Running;
                command_started_at_ = cx.now();
                if (autocomplete_.on_command_executed()) cx.notify();
            } else if constexpr (std::is_same_v<E, te::CommandFinished>) {
                last_exit_status_ = e.exit_code;
                prompt_phase_ = PromptPhase::Idle;
                command_started_at_.reset();
                if (autocomplete_.on_command_finished()) cx.notify();
            } else if constexpr (std::is_same_v<E, te::WorkingDirectory>) {
                QLOG_DEBUG("terminal_ui::view", "terminal working directory event: path={:?}", e.path);
                working_directory_ = e.path;
                autocomplete_.on_working_directory(e.path);
            }
            // Wakeup and the notifications change nothing in the view.
        },
        event);
}

void TerminalView::on_wake(ui::Context<TerminalView>& cx) {
    // Drained here as well as in the render, so that a view that is not drawn still answers its program's
    // queries and its queue stays short; drawing waits until the view is shown.
    while (drain_runtime_events(cx)) {
    }
    const auto completion_shown = [&] {
        const AutocompleteState& state = autocomplete_.state();
        return state.visible && !state.suggestions.empty();
    };
    const bool completion_was_shown = completion_shown();
    AutocompleteCycle::WakeOutcome outcome = autocomplete_.on_wake(*terminal_);
    send_autocomplete_request(std::move(outcome.sent), cx);
    request_deferred_find_refresh(cx);
    // A key's echo and most output change only cells: their rows are painted again in the frame drawn last,
    // without building the window's frame. Completion asks for a frame after every wake; it draws nothing of its
    // own while its list is hidden before and after.
    const bool completion_drawn = outcome.render && (completion_was_shown || completion_shown());
    if (completion_drawn || std::exchange(frame_event_pending_, false) || !repaint_changed_rows(cx)) cx.notify();
}

void TerminalView::send_autocomplete_request(std::optional<SentAutocompleteRequest> sent,
                                             ui::Context<TerminalView>& cx) {
    if (!sent) return;
    autocomplete_task_ = cx.spawn([receiver = std::move(sent->receiver)](ui::WeakEntity<TerminalView> self,
                                                                         ui::App& app) mutable -> ui::Task<void> {
        std::optional<TerminalAutocompleteResponse> response = co_await receiver.recv();
        if (!response) co_return;
        self.update(app, [&](TerminalView& v, ui::Context<TerminalView>& c) {
            if (v.autocomplete_.apply_response(std::move(*response))) c.notify();
        });
    });
}

}  // namespace terminal_ui::view
