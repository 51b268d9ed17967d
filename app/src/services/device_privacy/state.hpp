#pragma once
// `DevicePrivacyState`: the application-wide state of the device privacy service, installed once at start-up and
// never removed: the device settings, a cached copy of the live account's settings, and the runtime state of the
// idle lock and the sensitive clipboard. UI thread only.

#include <cstdint>
#include <optional>

#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/clock.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::device_privacy {

struct DevicePrivacyState {
    DevicePrivacySettings device;
    // The settings of the account named by `account_id` (the defaults until an account is made live). Locking keeps
    // them.
    AccountPrivacySettings account;
    std::optional<Uuid> account_id;
    // The latest user activity on the application's clock.
    ui::Instant last_activity;
    // The pending idle-lock check; replacing or emptying it cancels it.
    ui::Task<void> idle_timer;
    // The secret last copied with clearing on, in a wiped buffer, and the count of such copies.
    std::optional<quorvane_core::SecureBytes> pending_sensitive_clipboard;
    std::uint64_t clipboard_sequence = 0;
    // The pending clearing of that secret; replacing or emptying it cancels it.
    ui::Task<void> clipboard_clear_task;
    // Keep the hooks of `initialize` alive.
    ui::Subscription keystroke_hook;
    ui::Subscription quit_hook;
    // The main window's minimising reported to the lock watcher (start-up sets it when the window opens).
    ui::Subscription minimise_report;
};

// The start-up step: installs `DevicePrivacyState` with the stored device settings and the start-up time as the
// latest activity, a keystroke hook that records every key press in any window as activity, and a quit hook that
// clears a copied secret still on the clipboard. Needs the database.
void initialize(ui::App& app);

}  // namespace quorvane::services::device_privacy
