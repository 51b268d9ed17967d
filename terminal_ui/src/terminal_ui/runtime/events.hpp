#pragma once
// What the shell side of a terminal tells its view: runtime events on an unbounded channel, each followed by one
// empty message on the view's wake channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "terminal_engine/events.hpp"
#include "ui_framework/channel.hpp"

// Qt's keyword macro `emit` would erase the member name below when a Qt header came first.
#ifdef emit
#pragma push_macro("emit")
#undef emit
#define TERMINAL_UI_RESTORE_EMIT
#endif

namespace terminal_engine {
class Term;
}

namespace terminal_ui::runtime {

// Line 0 is the top screen line; negative lines are in the history.
struct TerminalPoint {
    std::int32_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const TerminalPoint&, const TerminalPoint&) = default;
};

// The cursor's grid point: where it is on the screen, whichever part of the history is shown.
TerminalPoint terminal_cursor_point(const terminal_engine::Term& term);

namespace terminal_event {
struct Wakeup {};
struct Output {};
struct Title {
    std::string title;
};
struct ResetTitle {};
struct Bell {};
struct Exit {};
struct ClipboardStore {
    std::string text;
};
struct PromptStart {};
// The prompt's end: where the cursor stood when the mark came, which is where typed input begins. Taken as the
// mark is fed: by the time the view sees the event, the echo of keys typed at once may have moved the cursor on.
struct CommandStart {
    TerminalPoint cursor;
};
struct CommandExecuted {};
struct CommandFinished {
    std::optional<std::int32_t> exit_code;
};
struct TitledNotification {
    std::string title;
    std::string body;
};
struct Notification {
    std::string text;
};
struct Progress {
    std::uint8_t state = 0;  // 0..4
    std::uint8_t value = 0;  // 0..100
};
struct WorkingDirectory {
    std::string path;
};
}  // namespace terminal_event

using TerminalEvent =
    std::variant<terminal_event::Wakeup, terminal_event::Output, terminal_event::Title, terminal_event::ResetTitle,
                 terminal_event::Bell, terminal_event::Exit, terminal_event::ClipboardStore,
                 terminal_event::PromptStart, terminal_event::CommandStart, terminal_event::CommandExecuted,
                 terminal_event::CommandFinished, terminal_event::TitledNotification, terminal_event::Notification,
                 terminal_event::Progress, terminal_event::WorkingDirectory>;

// Either an engine event (requests that need a reply carry their formatter) or an event of the runtime itself.
struct RuntimeEvent {
    std::variant<terminal_engine::Event, TerminalEvent> payload;

    static RuntimeEvent emulator(terminal_engine::Event event) { return RuntimeEvent{std::move(event)}; }
    static RuntimeEvent terminal(TerminalEvent event) { return RuntimeEvent{std::move(event)}; }

    const terminal_engine::Event* as_emulator() const { return std::get_if<terminal_engine::Event>(&payload); }
    const TerminalEvent* as_terminal() const { return std::get_if<TerminalEvent>(&payload); }
};

using RuntimeEventSender = ui::Sender<RuntimeEvent>;
using RuntimeEventReceiver = ui::Receiver<RuntimeEvent>;
// The view's wake channel carries empty messages.
using WakeSender = ui::Sender<std::monostate>;
using WakeReceiver = ui::Receiver<std::monostate>;

// The engine's event sink and every producer's way to the view. Copies share the wake-pending flag; each copy owns
// a sender of the channels. Sends never block and a send to a view that is gone is dropped.
class JsonEventListener {
public:
    JsonEventListener(RuntimeEventSender events, std::optional<WakeSender> wake);

    // An engine event. Wake-ups are folded: while one is pending (the view has not started draining), a further
    // wake-up only sends a wake message.
    void send_event(terminal_engine::Event event) const;

    // A ready-made runtime event followed by a wake message; nothing is folded.
    void emit(RuntimeEvent event) const;

    // One empty wake message when there is a wake channel.
    void wake() const;

    // While a batch lives, what its thread sends through the listener or a copy of it (the engine's events
    // included) waits in the batch and goes out in the same order when the batch ends, each event still with its
    // wake message, under one lock of each channel: a read full of shell reports would otherwise lock both channels
    // for every report. Other threads' sends are not held. Batches of different listeners may nest.
    class Batch {
    public:
        explicit Batch(const JsonEventListener& listener);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        friend class JsonEventListener;
        const JsonEventListener& listener_;
        Batch* outer_;  // the batch this thread had open before, of another listener
        std::vector<RuntimeEvent> events_;
        std::size_t wakes_ = 0;
    };

    // On while a wake-up event is queued and the view has not started its drain; the view turns it off.
    const std::shared_ptr<std::atomic<bool>>& wake_pending() const { return wake_pending_; }

    // An engine listener that forwards to a copy of this one.
    std::unique_ptr<terminal_engine::EventListener> engine_listener() const;

private:
    // This thread's open batch of this listener or a copy of it.
    Batch* open_batch() const;

    // Sending does not change the listener; the channel locks its own queue.
    mutable RuntimeEventSender events_;
    mutable std::optional<WakeSender> wake_;
    std::shared_ptr<std::atomic<bool>> wake_pending_;
};

}  // namespace terminal_ui::runtime

#ifdef TERMINAL_UI_RESTORE_EMIT
#undef TERMINAL_UI_RESTORE_EMIT
#pragma pop_macro("emit")
#endif
