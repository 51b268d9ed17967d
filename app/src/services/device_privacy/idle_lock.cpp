/*
 * Locks all accounts after a period without activity. note_activity merely stamps `last_activity`,
 * while restart_idle_timer works out the time left and spawns idle_check. On waking, that check
 * compares the stamp with the timeout and either arms a new check or locks. The stamp and the
 * pending check live in DevicePrivacyState.
 */
#include "quorvane/services/device_privacy/idle_lock.hpp"

#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/session/session.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::device_privacy {

namespace session = quorvane::services::session;

namespace {

bool any_account_unlocked(ui::App& app) {
    const auto* registry = app.try_global<session::UnlockedSessions>();
    return registry != nullptr && !registry->sessions.empty();
}

// The pending check: after `delay` it locks everything unless activity since has moved the deadline, in which case
// it arms itself again for the time left.
ui::Task<void> idle_check(ui::App& app, ui::Duration delay) {
    co_await app.background_executor().timer(delay);
    // Worked out again after the wait, because accounts or their settings may have changed
    // meanwhile; with no timeout left the check simply ends.
    const auto timeout = effective_idle_timeout(app);
    if (!timeout) co_return;
    const auto* state = app.try_global<DevicePrivacyState>();
    if (state == nullptr) co_return;
    // With a 5-minute timeout and activity 2 minutes after arming, the check wakes at 3 idle
    // minutes and arms another for the remaining 2. Idle time exactly equal to the timeout locks.
    if (app.now() - state->last_activity < *timeout) {
        restart_idle_timer(app);
    } else if (any_account_unlocked(app)) {
        session::lock_all(app);
    }
}

}  // namespace

void note_activity(ui::App& app) {
    if (auto* state = app.try_global<DevicePrivacyState>()) state->last_activity = app.now();
}

std::optional<std::chrono::seconds> effective_idle_timeout(ui::App& app) {
    const auto* registry = app.try_global<session::UnlockedSessions>();
    if (registry == nullptr) return std::nullopt;
    const auto* state = app.try_global<DevicePrivacyState>();
    std::optional<std::chrono::seconds> shortest;
    for (const auto& [account_id, unlocked] : registry->sessions) {
        const AccountPrivacySettings settings = state != nullptr && state->account_id == account_id
                                                    ? state->account
                                                    : load_account_privacy(app, account_id);
        if (!settings.auto_lock_idle) continue;
        const std::chrono::seconds timeout = std::chrono::minutes(settings.auto_lock_idle_minutes);
        // Accounts set to 15 and 5 minutes give 5; one with idle locking off has been skipped and
        // does not count.
        if (!shortest || timeout < *shortest) shortest = timeout;
    }
    return shortest;
}

void restart_idle_timer(ui::App& app) {
    if (!app.has_global<DevicePrivacyState>()) return;
    const auto timeout = effective_idle_timeout(app);
    if (!timeout) {
        app.update_global<DevicePrivacyState>([](DevicePrivacyState& state) { state.idle_timer = {}; });
        return;
    }
    const ui::Duration elapsed = app.now() - app.global<DevicePrivacyState>().last_activity;
    // Clamped at zero: 7 idle minutes against a timeout of 5 make the check due at once instead of
    // giving a negative delay.
    const ui::Duration delay = elapsed < *timeout ? ui::Duration(*timeout) - elapsed : ui::Duration::zero();
    auto check = app.spawn(idle_check(app, delay));
    app.update_global<DevicePrivacyState>([&](DevicePrivacyState& state) { state.idle_timer = std::move(check); });
}

}  // namespace quorvane::services::device_privacy
