// Renewal of the device token once it is a day old.

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault::sync {

namespace http = quorvane::services::http;
namespace session = quorvane::services::session;

namespace {

// Compares the id the pass was started for with the vault open now, so a pass whose vault was
// closed or switched, or whose session was locked, reads as stale.
bool vault_still_current(ui::App& app, const Uuid& vault_id) {
    if (!live_device_token_present()) return false;
    const Vault* open = app.try_global<Vault>();
    return open != nullptr && open->id == vault_id;
}

}  // namespace

ui::Task<SyncResult<>> refresh_device_token_if_needed(ui::App& app, Uuid vault_id) {
    if (!vault_still_current(app, vault_id)) co_return SyncResult<>{};
    const auto* state = app.try_global<session::AuthState>();
    if (state == nullptr) co_return SyncResult<>{};
    const Uuid account_id = state->account.id;
    // The lambda limits the connection's lifetime to this one read, so it is released before the
    // coroutine suspends on the request below.
    quorvane_core::Result<UtcDateTime> issued_at = [&] {
        auto connection = shared::db::db_conn(app);
        return session::load_device_token_issued_at(*connection, account_id);
    }();
    if (!issued_at) co_return std::unexpected(SyncError::other(issued_at.error()));
    const auto age = UtcDateTime::now().time_point() - issued_at->time_point();
    // At 86399 seconds the token is kept, at exactly 86400 it is renewed. An issue time ahead of
    // this device's clock gives a negative age and counts as fresh.
    if (age < kDeviceTokenRefreshAge) co_return SyncResult<>{};

    auto sent = co_await http::post_server_json(http::app_http_client(app), "auth/device/refresh",
                                                quorvane_core::json::Value::object());
    if (!sent) co_return std::unexpected(SyncError::unreachable(sent.error()));
    // A request that got no answer is reported as unreachable, while an answer outside 200 to 299
    // is sorted by status: 401 and 403 become the locking kinds, and a 500 becomes "Device session
    // refresh failed (500)." followed by the server's message, if it sent one.
    if (sent->status() < 200 || sent->status() > 299) {
        auto reply = co_await std::move(*sent).error_response();
        if (!reply) co_return std::unexpected(SyncError::other(reply.error()));
        if (reply->status == 401) co_return std::unexpected(SyncError::session_expired());
        if (reply->status == 403) co_return std::unexpected(SyncError::access_denied());
        co_return std::unexpected(SyncError::other(
            fmt::format("Device session refresh failed ({}). {}", reply->status, reply->message.value_or(""))));
    }
    auto refreshed = co_await std::move(*sent).json<DeviceRefreshResponse>();
    if (!refreshed) co_return std::unexpected(SyncError::other(refreshed.error()));

    // The session may have been locked or the vault switched while the coroutine was suspended, so
    // both are tested again before anything is written. AuthState is looked up afresh too, because
    // the pointer taken before the request may no longer be valid.
    if (!vault_still_current(app, vault_id)) co_return SyncResult<>{};
    const auto* current = app.try_global<session::AuthState>();
    if (current == nullptr) co_return SyncResult<>{};
    const Uuid account = current->account.id;
    const UtcDateTime now = UtcDateTime::now();
    const session::DeviceToken token = refreshed->device_token;
    std::vector<std::uint8_t> token_bytes(token.begin(), token.end());
    // The secure store comes first: if this write fails, the step returns with DEVICE_TOKEN and
    // the registry unchanged.
    auto stored = shared::kv::write_secure(shared::kv::device_token_entry(account), token_bytes);
    std::fill(token_bytes.begin(), token_bytes.end(), 0);
    refreshed->device_token.fill(0);
    if (!stored) co_return std::unexpected(SyncError::other(stored.error()));

    // The key chain holds the new token now: it is the only one the server still accepts after a short grace, so
    // it is used from here on even if recording its issue time fails (that only makes the next refresh early).
    session::DEVICE_TOKEN().store(std::make_shared<const session::DeviceToken>(token));
    if (auto active = session::active_account_id(app)) {
        auto& registry = session::ensure_sessions(app);
        // Only an entry that already exists is updated; without this test the indexing below could
        // add a session for an account that has none in the registry.
        if (registry.sessions.contains(*active)) {
            app.update_global<session::UnlockedSessions>(
                [&](session::UnlockedSessions& sessions) { sessions.sessions[*active].device_token = token; });
        }
    }
    quorvane_core::Result<void> written = [&] {
        auto connection = shared::db::db_conn(app);
        return session::write_device_token_issued_at(*connection, account, now);
    }();
    if (!written) co_return std::unexpected(SyncError::other(written.error()));
    co_return SyncResult<>{};
}

}  // namespace quorvane::services::vault::sync
