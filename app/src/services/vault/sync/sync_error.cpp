/*
 * Turns the failure of a sync step into its effect on the application. apply_sync_error answers
 * the two locking kinds with a persistent toast and an account lock, and the other two with a new
 * SyncStatus; its result tells the caller which of the two courses was taken. The device token is
 * the shared gate: once it is gone the locking path does nothing, so a failure that arrives after
 * the session ended brings up no second toast or lock.
 */
#include "quorvane/services/vault/sync/sync_error.hpp"

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault::sync {

namespace session = quorvane::services::session;

std::string SyncError::display() const {
    switch (kind) {
        case Kind::SessionExpired:
            return "Session expired.";
        case Kind::AccessDenied:
            return "Access denied.";
        case Kind::Unreachable:
        case Kind::Other:
            return error ? error->message() : std::string();
    }
    return {};
}

bool live_device_token_present() { return session::DEVICE_TOKEN().load() != nullptr; }

void lock_with_reason(ui::App& app, std::string_view toast_id, std::string_view title, std::string_view message) {
    if (!live_device_token_present()) return;
    toasts::AppToast toast;
    toast.kind = toasts::ToastKind::Error;
    toast.id = std::string(toast_id);
    toast.title = std::string(title);
    toast.description = std::string(message);
    toast.persistent = true;
    // Without an active window the toast is dropped; the lock happens either way.
    (void)toasts::push_toast(app, std::move(toast));
    if (const auto* state = app.try_global<session::AuthState>()) {
        // Copied out of the AuthState global, so the id handed to lock_account is a local value.
        const auto account_id = state->account.id;
        session::lock_account(app, account_id);
    }
}

bool apply_sync_error(ui::App& app, const SyncError& error) {
    switch (error.kind) {
        case SyncError::Kind::SessionExpired: {
            // lock_with_reason makes the same test, but here it also keeps the full-login mark
            // from being written for a session that has already ended.
            if (!live_device_token_present()) return true;
            const auto* state = app.try_global<session::AuthState>();
            if (state == nullptr) return true;
            if (app.has_global<shared::db::AppDatabase>()) {
                auto connection = shared::db::db_conn(app);
                // Marked before the lock, while AuthState still supplies the account id. A failed
                // write is only logged, so the account is locked even when the mark could not be
                // saved.
                if (auto marked = session::mark_account_full_login_with_conn(*connection, state->account.id); !marked) {
                    QLOG_ERROR("quorvane::services::vault::sync", "Failed to persist full-login requirement: {}",
                               marked.error());
                }
            }
            lock_with_reason(app, kSessionExpiredToastId, "Session expired",
                             "Sign in again to continue syncing this vault.");
            return true;
        }
        case SyncError::Kind::AccessDenied:
            lock_with_reason(app, kAccessRevokedToastId, "Vault access revoked",
                             "Access to this vault has been revoked.");
            return true;
        case SyncError::Kind::Unreachable:
            // The status is replaced only where the global already exists; an error does not
            // create it.
            if (app.has_global<SyncStatus>()) app.set_global(SyncStatus{SyncStatus::Unreachable{}});
            return false;
        case SyncError::Kind::Other:
            if (app.has_global<SyncStatus>()) app.set_global(SyncStatus{SyncStatus::Error{error.display()}});
            return false;
    }
    return false;
}

}  // namespace quorvane::services::vault::sync
