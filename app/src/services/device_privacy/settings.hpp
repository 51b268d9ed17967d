#pragma once
// The device privacy settings: device settings for every account on this device (the `kv_store` row
// "device_privacy_settings") and account settings for one account on this device (its `scoped_kv_store` row
// "account_privacy_settings"). Neither is synchronised with the server.
//
// Stored form: compact JSON holding only the keys whose value differs from the default, in declaration order; when
// every value is its default the row is deleted instead. Reading takes a JSON object (unknown keys ignored, missing
// keys defaulted); a key given twice, a value of the wrong type, no row or unreadable JSON gives the defaults of the
// whole group. Values are normalised after reading and before saving.
//
// Everything here runs on the UI thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace ui {
class App;
}

namespace quorvane::services::device_privacy {

using quorvane_core::Result;
using quorvane_core::Uuid;

// The idle-lock periods in minutes (`IdleLockMinutes`) and the clipboard delays in seconds (`ClipboardClearOption`).
inline constexpr std::array<std::uint32_t, 5> kIdleLockMinutes = {1, 5, 15, 30, 60};
inline constexpr std::array<std::uint32_t, 4> kClipboardClearSeconds = {10, 30, 60, 120};

struct AccountPrivacySettings {
    bool auto_lock_idle = false;                // "autoLockIdle": lock all after a period without activity
    std::uint32_t auto_lock_idle_minutes = 15;  // "autoLockIdleMinutes": that period, one of kIdleLockMinutes
    bool biometric_unlock = false;              // "biometricUnlock": offer biometrics to unlock this account
    bool conceal_secrets = true;                // "concealSecrets": hide secrets until revealed

    bool operator==(const AccountPrivacySettings&) const = default;
};

struct DevicePrivacySettings {
    bool lock_on_system_lock = true;                            // "lockOnSystemLock": screen lock or sleep locks all
    bool lock_when_minimized = false;                           // "lockWhenMinimized": minimising locks all
    std::optional<std::uint32_t> clipboard_clear_seconds = 30;  // "clipboardClearSeconds": null never clears
    // "blockScreenCapture": kept and saved; in effect only where `screen_capture_blocking_supported`.
    bool block_screen_capture = false;

    bool operator==(const DevicePrivacySettings&) const = default;
};

// A period outside kIdleLockMinutes becomes 15; a delay outside kClipboardClearSeconds becomes 30 (null stays).
AccountPrivacySettings normalize(AccountPrivacySettings settings);
DevicePrivacySettings normalize(DevicePrivacySettings settings);

// The stored form, none when every value is its default (the row is deleted then).
std::optional<std::string> stored_form(const AccountPrivacySettings& settings);
std::optional<std::string> stored_form(const DevicePrivacySettings& settings);

// The account's settings; the defaults when there is no row or it does not read. Never fails.
AccountPrivacySettings load_account_privacy(ui::App& app, const Uuid& account_id);
// The device settings, read the same way (at start-up).
DevicePrivacySettings load_device_privacy(ui::App& app);

// Saves the normalised settings of the account; then the cached copy (when it is that account's), the idle timer
// and every window follow. A database error is returned and nothing else changes.
Result<void> save_account_settings(ui::App& app, const Uuid& account_id, AccountPrivacySettings settings);
// Saves the normalised device settings; then `DevicePrivacyState` follows. A database error is returned and nothing
// else changes.
Result<void> save_device_settings(ui::App& app, DevicePrivacySettings settings);

// Whether the windows can be kept out of screen capture and sharing, as the window platform reports it: never on
// Linux, where no window system offers it (and false without windows). The settings screen shows the control
// unavailable then; the stored value is kept but never in effect.
bool screen_capture_blocking_supported(ui::App& app);

}  // namespace quorvane::services::device_privacy
