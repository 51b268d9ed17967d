/*
 * Makes one account live and takes it down again by swapping the state the rest of the program
 * reads. The token, signer and generation counter are process-wide, while the account, registry
 * and vault are globals of the `App`. `rebind_live_session` stops the old event stream, installs
 * the new state, loads the vault's data and only then starts syncing and listening; `lock_all`
 * clears the same state. Both bump the generation, so work begun under the former account can tell
 * that it is stale.
 */
#include "quorvane/services/session/session.hpp"

#include "quorvane/services/events/events.hpp"
#include "quorvane/services/http/auth_http_client.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

using quorvane_core::fail;

// Compared for change, not for its size: from 0, one rebind gives 1 and a following lock gives 2.
std::atomic<std::uint64_t> SESSION_GENERATION{0};

// A function-local static is built on first use, so code running during static initialization in
// another file cannot meet an unbuilt holder.
AtomicHolder<DeviceToken>& DEVICE_TOKEN() {
    static AtomicHolder<DeviceToken> holder;
    return holder;
}

AtomicHolder<DeviceSigner>& DEVICE_SIGNER() {
    static AtomicHolder<DeviceSigner> holder;
    return holder;
}

// `mark_account_full_login_with_conn` stores this text in the account's row, so a changed spelling
// would no longer match rows already written.
std::string_view to_string(RememberedAccessState state) {
    return state == RememberedAccessState::Unlockable ? "unlockable" : "full_login_required";
}

// The reference points into the `AuthState` global, which `lock_all` removes; do not keep it
// across a lock.
const Account& account(ui::App& app) { return app.global<AuthState>().account; }

namespace detail {
// `f` is passed through untouched, which lets a plain function pointer work on the caller's own
// data.
void mark_auth_state_changed(ui::App& app, void (*apply)(Account&, void*), void* f) {
    app.update_global<AuthState>([&](AuthState& state) { apply(state.account, f); });
}
}  // namespace detail

void sync_active_account_profile(ui::App& app) {
    const AuthState* state = app.try_global<AuthState>();
    UnlockedSessions* registry = app.try_global<UnlockedSessions>();
    if (state == nullptr || registry == nullptr) return;
    auto entry = registry->sessions.find(state->account.id);
    // Without this check, the `operator[]` below would insert an empty entry for an account that
    // is not unlocked.
    if (entry == registry->sessions.end()) return;
    // Only the name and the two avatar fields are copied to the entry; its other account fields
    // and its token stay as they are.
    Account profile = state->account;
    app.update_global<UnlockedSessions>([&](UnlockedSessions& sessions) {
        Account& stored = sessions.sessions[profile.id].account;
        stored.username = profile.username;
        stored.avatar_color = profile.avatar_color;
        stored.avatar_url = profile.avatar_url;
    });
}

std::optional<Uuid> active_account_id(ui::App& app) {
    const UnlockedSessions* registry = app.try_global<UnlockedSessions>();
    return registry != nullptr ? registry->active_account_id : std::nullopt;
}

UnlockedSessions& ensure_sessions(ui::App& app) {
    if (!app.has_global<UnlockedSessions>()) app.set_global<UnlockedSessions>(UnlockedSessions{});
    return app.global<UnlockedSessions>();
}

// Works on the caller's connection, as `complete_local_unlock` needs while it holds one. The
// number of changed rows is not looked at, so an id without a row is not reported.
Result<void> mark_account_full_login_with_conn(shared::db::Connection& connection, const Uuid& account_id) {
    auto done = connection.execute("UPDATE accounts SET remembered_access_state = ?1 WHERE id = ?2",
                                   to_string(RememberedAccessState::FullLoginRequired), account_id);
    if (!done) return fail(done.error());
    return {};
}

// Absence becomes an error of its own, so callers get either a time or a failure and have no empty
// case to handle.
Result<quorvane_core::UtcDateTime> load_device_token_issued_at(shared::db::Connection& connection,
                                                               const Uuid& account_id) {
    auto stored =
        shared::kv::read_with_conn_scoped<quorvane_core::UtcDateTime>(connection, "device_token_issued_at", account_id);
    if (!stored) return fail(stored.error().context("read device token issue time"));
    if (!*stored) return fail("no device token issue time is stored for this account");
    return **stored;
}

// Uses the same key text and account scope as `load_device_token_issued_at`; a change to one needs
// the other.
Result<void> write_device_token_issued_at(shared::db::Connection& connection, const Uuid& account_id,
                                          const quorvane_core::UtcDateTime& issued_at) {
    return shared::kv::write_with_conn_scoped(connection, "device_token_issued_at", account_id, issued_at);
}

void rebind_live_session(ui::App& app, LiveSessionMaterial material) {
    namespace vault = quorvane::services::vault;
    // Stopped before the token and signer change, so the old account's stream does not run on into
    // the new session.
    events::unsubscribe(app);
    SESSION_GENERATION.fetch_add(1);

    // The HTTP client is wrapped once; later bindings find the wrapper in place.
    if (auto* handle = app.try_global<shared::http_client::HttpClientHandle>()) {
        // The cast recognizes a client that is already wrapped. Without it, three rebinds would
        // leave three wrappers around one client.
        if (handle->client && !std::dynamic_pointer_cast<http::AuthHttpClient>(handle->client)) {
            auto wrapped = std::make_shared<http::AuthHttpClient>(handle->client);
            app.set_global(shared::http_client::HttpClientHandle{std::move(wrapped)});
        }
    }
    if (!app.has_global<vault::FlushVaultHook>()) {
        app.set_global(vault::FlushVaultHook{[](ui::App& a) { vault::sync::flush_vault(a); }});
    }

    DEVICE_TOKEN().store(std::make_shared<const DeviceToken>(material.device_token));
    DEVICE_SIGNER().store(material.signer);

    const Uuid account_id = material.account.id;
    auto& registry = ensure_sessions(app);
    (void)registry;
    // The entry and the active id are set in one update, so an observer does not find an active id
    // without its entry.
    app.update_global<UnlockedSessions>([&](UnlockedSessions& sessions) {
        sessions.sessions[account_id] = UnlockedSession{material.account, material.device_token};
        sessions.active_account_id = account_id;
    });
    app.set_global(AuthState{material.account});

    // The vault key is moved out here, so `material.vault_key` must not be used below. The loads
    // that follow need the vault in place.
    vault::install_open_vault(app, vault::Vault{material.vault_name, material.vault_id, std::move(material.vault_key)});
    // From here on failures are only logged: the account is already live, and a failed load does
    // not undo that.
    if (auto loaded = vault::load_local_vault_items(app); !loaded) {
        QLOG_ERROR("quorvane::services::session", "failed to load local vault items: {}", loaded.error());
    }
    if (auto conflicts = vault::refresh_vault_conflicts(app); !conflicts) {
        QLOG_ERROR("quorvane::services::session", "failed to load vault conflicts: {}", conflicts.error());
    }
    if (auto settings = vault::refresh_app_settings(app); !settings) {
        QLOG_ERROR("quorvane::services::session", "failed to load app settings: {}", settings.error());
    }
    // Without a database the session still becomes live, but the active account is not remembered.
    if (app.has_global<shared::db::AppDatabase>()) {
        auto connection = shared::db::db_conn(app);
        if (auto written = shared::kv::write_with_conn(*connection, "active_account", account_id); !written) {
            QLOG_ERROR("quorvane::services::session", "failed to remember the active account: {}", written.error());
        }
    }
    // Syncing starts after the local items were loaded, and the event stream last, so incoming
    // events meet a session that is already set up.
    vault::sync::flush_vault(app);
    events::subscribe(app);
}

// The generation is bumped before anything is cleared, so background work can notice the change
// before the state it relies on goes. The stored "active_account" entry is not touched here.
void lock_all(ui::App& app) {
    namespace vault = quorvane::services::vault;
    SESSION_GENERATION.fetch_add(1);
    events::unsubscribe(app);
    DEVICE_SIGNER().clear();
    DEVICE_TOKEN().clear();
    // An existing registry is replaced by an empty one instead of being removed, which drops every
    // unlocked account at once.
    if (app.has_global<UnlockedSessions>()) app.set_global(UnlockedSessions{});
    (void)app.remove_global<AuthState>();
    (void)app.remove_global<vault::Vault>();
    (void)app.remove_global<vault::VaultItems>();
    (void)app.remove_global<vault::VaultConflicts>();
    (void)app.remove_global<vault::SyncStatus>();
    vault::reset_app_settings(app);
}

// With A live and B also unlocked, locking B erases its entry and returns, while locking A goes on
// to `lock_all` and so locks B too.
void lock_account(ui::App& app, const Uuid& account_id) {
    UnlockedSessions* registry = app.try_global<UnlockedSessions>();
    // Read before the update below, which resets the active id and would make this comparison
    // fail.
    const bool was_active = registry != nullptr && registry->active_account_id == account_id;
    if (registry != nullptr) {
        app.update_global<UnlockedSessions>([&](UnlockedSessions& sessions) {
            sessions.sessions.erase(account_id);
            if (was_active) sessions.active_account_id.reset();
        });
    }
    const AuthState* state = app.try_global<AuthState>();
    // The second test covers an account that is live in `AuthState` without being the registry's
    // active one; it must be locked fully too.
    if (!was_active && !(state != nullptr && state->account.id == account_id)) return;
    DEVICE_SIGNER().clear();
    DEVICE_TOKEN().clear();
    // Switching to another unlocked account needs its vault key, which the registry does not keep here; without a
    // switch every account is locked, which is also what happens when a switch fails.
    lock_all(app);
}

}  // namespace quorvane::services::session
