// Locking one account or all of them: their material leaves memory, so that a vault opens again only with the
// password or biometrics.

#include "quorvane/services/device_privacy/clipboard.hpp"
#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/hooks.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

void lock_account(ui::App& app, const Uuid& account_id) {
    const bool was_active = active_account_id(app) == account_id;
    ensure_sessions(app);
    app.update_global<UnlockedSessions>([&](UnlockedSessions& registry) {
        registry.sessions.erase(account_id);
        if (registry.active == account_id) registry.active.reset();
    });
    if (!was_active) {
        device_privacy::clear_pending_sensitive_clipboard(app);
        render_main_shell(app);
        return;
    }
    const auto& remaining = app.global<UnlockedSessions>().sessions;
    if (remaining.empty()) {
        lock_all(app);
        return;
    }
    const Uuid next = remaining.begin()->first;
    device_privacy::clear_pending_sensitive_clipboard(app);
    // Before the switch: without a live token its capture step does not put the locked account back.
    DEVICE_TOKEN().clear();
    DEVICE_SIGNER().clear();
    if (auto switched = switch_account(app, next); !switched) {
        QLOG_ERROR("quorvane::services::session", "failed to switch after locking account: {}", switched.error());
        lock_all(app);
    }
}

void lock_all(ui::App& app) {
    device_privacy::clear_pending_sensitive_clipboard(app);
    SESSION_GENERATION.fetch_add(1);
    events::unsubscribe(app);
    DEVICE_TOKEN().clear();
    DEVICE_SIGNER().clear();
    if (app.has_global<UnlockedSessions>()) {
        app.update_global<UnlockedSessions>([](UnlockedSessions& registry) {
            registry.sessions.clear();
            registry.active.reset();
        });
    }
    // The terminal tabs close before anything else goes: their shells and sessions end with them instead of running
    // on, out of sight, in a model nobody can reach until the next main shell.
    reset_main_shell(app);
    // The route goes first: the main shell's views read the globals removed below.
    navigate(app, SessionRoute::AuthenticationShell, RouteTransition::None);
    remove_main_shell(app);
    (void)app.remove_global<vault::Vault>();
    (void)app.remove_global<vault::VaultItems>();
    (void)app.remove_global<vault::VaultConflicts>();
    (void)app.remove_global<vault::SyncStatus>();
    (void)app.remove_global<AuthState>();
    vault::reset_app_settings(app);
    refresh_windows(app);
}

}  // namespace quorvane::services::session
