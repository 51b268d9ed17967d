#pragma once
// The idle lock: every account is locked once the user has done nothing for the shortest idle period among the
// unlocked accounts that have idle locking on. Activity only records a time stamp; the pending check re-arms itself
// for the time left, so a busy user costs nothing but the stamp. Waiting is on the application's clock.
//
// The window layer calls `note_activity` for every keystroke, every pointer movement over the root view and mouse
// button press in it, and when the window becomes active. UI thread only.

#include <chrono>
#include <optional>

namespace ui {
class App;
}

namespace quorvane::services::device_privacy {

// Records now as the latest activity (nothing without `DevicePrivacyState`). Touches neither the timer, the database
// nor the settings.
void note_activity(ui::App& app);

// The idle timeout in force: the smallest "autoLockIdleMinutes" of the unlocked accounts with "autoLockIdle" on (the
// live account's cached settings, the others' stored ones), or none.
std::optional<std::chrono::seconds> effective_idle_timeout(ui::App& app);

// Arms the idle check for the time left until the timeout, replacing the pending one, or cancels it when no timeout
// is in force. Nothing without `DevicePrivacyState`.
void restart_idle_timer(ui::App& app);

}  // namespace quorvane::services::device_privacy
