#pragma once
// The lock watcher: every unlocked account is locked when the screen locks or the system is about to sleep (device
// setting "lockOnSystemLock") or when a window of the application is minimised ("lockWhenMinimized").
//
// The system's signals arrive on D-Bus (platform/system_lock_signals.hpp) on a thread of their own; minimising is
// reported by the window layer, which calls `handle_miniaturize` when a window goes to the task bar. Both only send
// an event on `LOCK_EVENTS`; one task on the UI thread receives the events and decides.

#include <cstdint>
#include <memory>

#include "quorvane/services/device_privacy/platform/system_lock_signals.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace quorvane::services::device_privacy {

enum class PrivacyLockEvent { SystemLock, Minimized };

// Send a `SystemLock` (a screen lock, sleep) or `Minimized` event to the watcher. Any thread; never block, never
// fail: an event with no watcher to receive it is dropped.
void handle_lock();
void handle_miniaturize();

// Reports the window's going to the task bar to the watcher (`handle_miniaturize`) for as long as the returned
// subscription lives; the start-up sequence keeps one per window it opens.
ui::Subscription report_minimising(ui::Window& window);

// Global: the running watcher of this application.
struct PrivacyLockWatcher {
    ui::Task<void> task;
    std::unique_ptr<platform::SystemLockSignals> system_signals;
    // Events received so far, whatever came of them.
    std::uint64_t events_received = 0;
};

// Starts the watcher once per application: the event channel (its sender becomes `LOCK_EVENTS`), the D-Bus signals
// of `buses` (the user's session and system buses by default; where they cannot be listened to, a warning is logged
// and minimising still works) and the receiving task.
void start_privacy_lock_watcher(ui::App& app, platform::LockSignalBuses buses = {});

}  // namespace quorvane::services::device_privacy
