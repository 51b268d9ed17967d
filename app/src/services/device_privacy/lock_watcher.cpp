/*
 * Turns screen-lock, sleep and minimise notices into a lock of all accounts. handle_lock and
 * handle_miniaturize push an event through LOCK_EVENTS; the watch task takes events one at a time
 * and react weighs each against the device settings. start_privacy_lock_watcher connects these
 * parts, and its order of steps matters.
 */
#include "quorvane/services/device_privacy/lock_watcher.hpp"

#include <mutex>
#include <optional>

#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/channel.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::services::device_privacy {

namespace session = quorvane::services::session;

namespace {

// `LOCK_EVENTS`: the sending end of the watcher's channel, set when a watcher starts. A program has one watcher for
// its life; a later application in the same process (tests) installs its own.
class LockEvents {
public:
    void install(ui::Sender<PrivacyLockEvent> sender) {
        std::lock_guard lock(mutex_);
        sender_ = std::move(sender);
    }
    void send(PrivacyLockEvent event) {
        std::lock_guard lock(mutex_);
        // Before a watcher has started there is no sender and the event is dropped. The result of
        // try_send is ignored because callers have no use for a failure.
        if (sender_) (void)sender_->try_send(event);
    }

private:
    std::mutex mutex_;  // guards `sender_`
    std::optional<ui::Sender<PrivacyLockEvent>> sender_;
};

// A function-local static is initialised once even when several threads make the first call
// together.
LockEvents& LOCK_EVENTS() {
    static LockEvents events;
    return events;
}

void react(ui::App& app, PrivacyLockEvent event) {
    app.update_global<PrivacyLockWatcher>([](PrivacyLockWatcher& watcher) { ++watcher.events_received; });
    const auto* state = app.try_global<DevicePrivacyState>();
    if (state == nullptr) return;
    const bool wanted =
        event == PrivacyLockEvent::SystemLock ? state->device.lock_on_system_lock : state->device.lock_when_minimized;
    const auto* registry = app.try_global<session::UnlockedSessions>();
    if (wanted && registry != nullptr && !registry->sessions.empty()) session::lock_all(app);
}

ui::Task<void> watch(ui::App& app, ui::Receiver<PrivacyLockEvent> events) {
    while (auto event = co_await events.recv()) react(app, *event);
}

}  // namespace

void handle_lock() { LOCK_EVENTS().send(PrivacyLockEvent::SystemLock); }

void handle_miniaturize() { LOCK_EVENTS().send(PrivacyLockEvent::Minimized); }

ui::Subscription report_minimising(ui::Window& window) {
    return window.observe_minimized([](ui::Window& w, ui::App&) {
        // The observer checks the state so that a window coming back from the task bar sends
        // nothing.
        if (w.is_minimized()) handle_miniaturize();
    });
}

void start_privacy_lock_watcher(ui::App& app, platform::LockSignalBuses buses) {
    if (app.has_global<PrivacyLockWatcher>()) return;
    auto [sender, receiver] = ui::channel<PrivacyLockEvent>();
    // Installed before the D-Bus subscription, whose callback may run on its own thread at once
    // and would otherwise find no sender.
    LOCK_EVENTS().install(std::move(sender));
    PrivacyLockWatcher watcher;
    auto subscribed = platform::SystemLockSignals::start(std::move(buses), [] { handle_lock(); });
    if (subscribed) {
        watcher.system_signals = std::move(*subscribed);
    } else {
        QLOG_WARN("quorvane::services::device_privacy", "screen lock and sleep will not lock accounts: {}",
                  subscribed.error());
    }
    // Set before the task is spawned, since react updates this global for every event it receives.
    app.set_global(std::move(watcher));
    auto task = app.spawn(watch(app, std::move(receiver)));
    // The task is kept in the global so that it lives as long as the watcher does.
    app.update_global<PrivacyLockWatcher>([&](PrivacyLockWatcher& w) { w.task = std::move(task); });
}

}  // namespace quorvane::services::device_privacy
