/*
 * Loads, validates and saves two groups of privacy settings as sparse JSON rows. Loading goes from
 * read_row through a record type, whose defaults fill missing keys, to normalize. Saving goes from
 * normalize through form_object, which keeps only values that differ from the defaults, to
 * write_row. An optional account id tells the row helpers whether the per-account or the
 * device-wide store is meant. The database is written first, and the copy in DevicePrivacyState
 * follows only after that has succeeded.
 */
#include "quorvane/services/device_privacy/settings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quorvane/services/device_privacy/idle_lock.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/lib/json.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::device_privacy {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace json = quorvane_core::json;
using quorvane_core::fail;

namespace {

// The stored JSON forms; every key may be left out.
struct AccountRecord {
    static constexpr auto json_record() {
        return json::record("AccountPrivacySettings", json::defaulted("autoLockIdle", &AccountRecord::auto_lock_idle),
                            json::defaulted("autoLockIdleMinutes", &AccountRecord::auto_lock_idle_minutes),
                            json::defaulted("biometricUnlock", &AccountRecord::biometric_unlock),
                            json::defaulted("concealSecrets", &AccountRecord::conceal_secrets));
    }
    // Taken from the settings struct and not repeated as literals: form_object leaves out values
    // equal to these defaults, so a missing key has to read back as the same value. Changing a
    // default in the header also changes what existing rows without that key mean.
    bool auto_lock_idle = AccountPrivacySettings{}.auto_lock_idle;
    std::uint32_t auto_lock_idle_minutes = AccountPrivacySettings{}.auto_lock_idle_minutes;
    bool biometric_unlock = AccountPrivacySettings{}.biometric_unlock;
    bool conceal_secrets = AccountPrivacySettings{}.conceal_secrets;
};

struct DeviceRecord {
    static constexpr auto json_record() {
        return json::record("DevicePrivacySettings",
                            json::defaulted("lockOnSystemLock", &DeviceRecord::lock_on_system_lock),
                            json::defaulted("lockWhenMinimized", &DeviceRecord::lock_when_minimized),
                            json::defaulted("clipboardClearSeconds", &DeviceRecord::clipboard_clear_seconds),
                            json::defaulted("blockScreenCapture", &DeviceRecord::block_screen_capture));
    }
    bool lock_on_system_lock = DevicePrivacySettings{}.lock_on_system_lock;
    bool lock_when_minimized = DevicePrivacySettings{}.lock_when_minimized;
    std::optional<std::uint32_t> clipboard_clear_seconds = DevicePrivacySettings{}.clipboard_clear_seconds;
    bool block_screen_capture = DevicePrivacySettings{}.block_screen_capture;
};

template <typename T>
bool contains(const auto& choices, T value) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// The stored row of `kv_store`, or of the account's `scoped_kv_store`; none for no row or any failure.
std::optional<json::Value> read_row(ui::App& app, std::string_view key, const std::optional<Uuid>& account_id) {
    auto connection = db::db_conn(app);
    auto value = account_id ? kv::read_with_conn_scoped<json::Value>(*connection, key, *account_id)
                            : kv::read_with_conn<json::Value>(*connection, key);
    // The outer test catches a failed read, the inner one a missing row; the loaders treat both
    // alike and use the defaults.
    if (!value || !*value) return std::nullopt;
    return std::move(**value);
}

// Writes the stored form, or deletes the row when every value is its default.
Result<void> write_row(ui::App& app, std::string_view key, const std::optional<Uuid>& account_id,
                       const json::Value& form) {
    auto connection = db::db_conn(app);
    // Leaving the row alone would not do: an earlier row would keep its old values and be read
    // back at the next load.
    if (form.empty()) {
        return account_id ? kv::delete_with_conn_scoped(*connection, key, *account_id)
                          : kv::delete_with_conn(*connection, key);
    }
    return account_id ? kv::write_with_conn_scoped(*connection, key, *account_id, form)
                      : kv::write_with_conn(*connection, key, form);
}

// Example: idle locking on, 15 minutes, no biometrics and secrets concealed gives
// {"autoLockIdle":true}, since the other three values are defaults. With all four at their
// defaults the object stays empty, which makes write_row delete the row.
json::Value form_object(const AccountPrivacySettings& settings) {
    const AccountPrivacySettings defaults;
    json::Value object = json::Value::object();
    if (settings.auto_lock_idle != defaults.auto_lock_idle) object["autoLockIdle"] = settings.auto_lock_idle;
    if (settings.auto_lock_idle_minutes != defaults.auto_lock_idle_minutes) {
        object["autoLockIdleMinutes"] = settings.auto_lock_idle_minutes;
    }
    if (settings.biometric_unlock != defaults.biometric_unlock) object["biometricUnlock"] = settings.biometric_unlock;
    if (settings.conceal_secrets != defaults.conceal_secrets) object["concealSecrets"] = settings.conceal_secrets;
    return object;
}

json::Value form_object(const DevicePrivacySettings& settings) {
    const DevicePrivacySettings defaults;
    json::Value object = json::Value::object();
    if (settings.lock_on_system_lock != defaults.lock_on_system_lock) {
        object["lockOnSystemLock"] = settings.lock_on_system_lock;
    }
    if (settings.lock_when_minimized != defaults.lock_when_minimized) {
        object["lockWhenMinimized"] = settings.lock_when_minimized;
    }
    // Nullopt (never clear) differs from the default of 30, so it is written as an explicit null;
    // leaving the key out would bring 30 back at the next load.
    if (settings.clipboard_clear_seconds != defaults.clipboard_clear_seconds) {
        object["clipboardClearSeconds"] =
            settings.clipboard_clear_seconds ? json::Value(*settings.clipboard_clear_seconds) : json::Value(nullptr);
    }
    if (settings.block_screen_capture != defaults.block_screen_capture) {
        object["blockScreenCapture"] = settings.block_screen_capture;
    }
    return object;
}

std::optional<std::string> text_unless_empty(const json::Value& object) {
    if (object.empty()) return std::nullopt;
    auto text = json::write(object);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

// The values are matched by position, so their order must follow the declaration in the header.
// Two swapped bool members would still compile.
AccountPrivacySettings account_settings_from(const AccountRecord& record) {
    return normalize(AccountPrivacySettings{record.auto_lock_idle, record.auto_lock_idle_minutes,
                                            record.biometric_unlock, record.conceal_secrets});
}

DevicePrivacySettings device_settings_from(const DeviceRecord& record) {
    return normalize(DevicePrivacySettings{record.lock_on_system_lock, record.lock_when_minimized,
                                           record.clipboard_clear_seconds, record.block_screen_capture});
}

}  // namespace

// A period outside the list is not rounded to a neighbour: 45 becomes 15, not 30 or 60.
// auto_lock_idle is left as it is, so idle locking that was on stays on with the default period.
AccountPrivacySettings normalize(AccountPrivacySettings settings) {
    if (!contains(kIdleLockMinutes, settings.auto_lock_idle_minutes)) {
        settings.auto_lock_idle_minutes = AccountPrivacySettings{}.auto_lock_idle_minutes;
    }
    return settings;
}

DevicePrivacySettings normalize(DevicePrivacySettings settings) {
    // Null is a choice of its own and skips the lookup. 0 is not in the list, so it becomes 30 and
    // does not mean clearing at once.
    if (settings.clipboard_clear_seconds && !contains(kClipboardClearSeconds, *settings.clipboard_clear_seconds)) {
        settings.clipboard_clear_seconds = DevicePrivacySettings{}.clipboard_clear_seconds;
    }
    return settings;
}

// Does not normalise: a period of 7 appears here as {"autoLockIdleMinutes":7}, while
// save_account_settings would replace it first.
std::optional<std::string> stored_form(const AccountPrivacySettings& settings) {
    return text_unless_empty(form_object(settings));
}

std::optional<std::string> stored_form(const DevicePrivacySettings& settings) {
    return text_unless_empty(form_object(settings));
}

AccountPrivacySettings load_account_privacy(ui::App& app, const Uuid& account_id) {
    auto value = read_row(app, kv::kAccountPrivacySettingsKey, account_id);
    if (!value || !value->is_object()) return {};
    // Conversion is all or nothing, while normalising works on the single value.
    // {"autoLockIdle":true,"autoLockIdleMinutes":45} loads as on with 15 minutes; with text in
    // place of the 45 the whole group falls back and idle locking is off.
    auto record = json::from_value<AccountRecord>(*value);
    return record ? account_settings_from(*record) : AccountPrivacySettings{};
}

// Must not rely on DevicePrivacyState: initialize calls this while that global is still being
// built.
DevicePrivacySettings load_device_privacy(ui::App& app) {
    auto value = read_row(app, kv::kDevicePrivacySettingsKey, std::nullopt);
    if (!value || !value->is_object()) return {};
    auto record = json::from_value<DeviceRecord>(*value);
    return record ? device_settings_from(*record) : DevicePrivacySettings{};
}

Result<void> save_account_settings(ui::App& app, const Uuid& account_id, AccountPrivacySettings settings) {
    settings = normalize(settings);
    if (auto written = write_row(app, kv::kAccountPrivacySettingsKey, account_id, form_object(settings)); !written) {
        return written;
    }
    // Settings of an account that is not live are only stored; putting them into the cache would
    // give the live account another account's values. An empty account_id matches no account.
    if (const auto* state = app.try_global<DevicePrivacyState>(); state != nullptr && state->account_id == account_id) {
        app.update_global<DevicePrivacyState>([&](DevicePrivacyState& s) { s.account = settings; });
    }
    // Comes after the cache update, so the state already holds the new settings when the timer is
    // set up again.
    restart_idle_timer(app);
    // Views that read `concealSecrets` draw again.
    session::refresh_windows(app);
    return {};
}

Result<void> save_device_settings(ui::App& app, DevicePrivacySettings settings) {
    settings = normalize(settings);
    if (auto written = write_row(app, kv::kDevicePrivacySettingsKey, std::nullopt, form_object(settings)); !written) {
        return written;
    }
    // Without the global only the row is written, and initialize reads it when it builds the
    // state.
    if (app.has_global<DevicePrivacyState>()) {
        app.update_global<DevicePrivacyState>([&](DevicePrivacyState& s) { s.device = settings; });
    }
    // Keeping the windows out of screen capture would follow here; no Linux window system offers it
    // (`screen_capture_blocking_supported`), so the value is only stored.
    return {};
}

// Asked on each call and not remembered. save_device_settings does not consult it, so the setting
// can be stored where it has no effect.
bool screen_capture_blocking_supported(ui::App& app) {
    auto* windows = app.try_global<ui::Windows>();
    return windows != nullptr && windows->platform().supports_screen_capture_blocking();
}

}  // namespace quorvane::services::device_privacy
