// Making an unlocked account the live one: opening its vault after a sign-in or unlock, rebinding the application
// to it, and switching between unlocked accounts.

#include <openssl/crypto.h>

#include "quorvane/services/device_privacy/idle_lock.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/events/events.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/http/auth_http_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
using quorvane_core::fail;
using quorvane_core::SecureBytes;

namespace {

// A vault row as stored, with name and key still encrypted. The key opens with the account key and
// the name only with the opened vault key, so load_vault_material has to decrypt them in that
// order.
struct SealedVault {
    Uuid id;
    db::Bytes name;
    db::Bytes key;
};

Result<SealedVault> read_sealed_vault(db::Connection& connection, const Uuid& account_id) {
    auto stored = kv::read_with_conn_scoped<Uuid>(connection, kv::kActiveVaultIdKey, account_id);
    if (!stored) return fail(stored.error());
    // A read that succeeds but finds no entry is an error too, since without the id there is no
    // row to look up.
    if (!*stored) return fail("missing active vault id");
    const Uuid vault_id = **stored;
    return connection.query_row(
        "SELECT name, key FROM vaults WHERE id = ?1",
        [&](const db::Statement& row) -> Result<SealedVault> {
            auto name = row.column_blob(0);
            if (!name) return fail(name.error());
            auto key = row.column_blob(1);
            if (!key) return fail(key.error());
            return SealedVault{vault_id, std::move(*name), std::move(*key)};
        },
        vault_id);
}

// The account key from its key-chain entry: 64 hexadecimal digits of either case.
Result<SecureBytes> read_account_key(const Uuid& account_id) {
    auto stored = kv::read_secure<std::string>(kv::account_enc_key_entry(account_id));
    if (!stored) return fail(stored.error());
    if (!*stored) return fail("missing account encryption key");
    auto decoded = quorvane_core::hex_decode(**stored);
    // The hexadecimal text is wiped before the decode result is checked, so it is erased on the
    // failure path as well. OPENSSL_cleanse is used because a compiler may drop a plain memset of
    // memory that is not read again.
    OPENSSL_cleanse((*stored)->data(), (*stored)->size());
    if (!decoded) return fail(decoded.error().context("failed to read account encryption key"));
    SecureBytes key(*decoded);
    // From here the key is held only in the SecureBytes copy; wiping before the length check
    // covers a key of the wrong size too.
    OPENSSL_cleanse(decoded->data(), decoded->size());
    if (key.size() != 32) {
        return fail(quorvane_core::Error("invalid account encryption key length")
                        .context("failed to read account encryption key"));
    }
    return key;
}

// The vault's stored items into `VaultItems`, as far as they open: the first that does not ends the load (logged).
void load_local_items(ui::App& app) {
    // A failure is logged and not returned, so the account still becomes live with the items that
    // did load.
    if (auto loaded = vault::load_local_vault_items(app); !loaded) {
        QLOG_ERROR("quorvane::services::vault", "failed to load local vault items: {}", loaded.error());
    }
}

// Can be called on every rebind: the cast below recognises a client that is already wrapped,
// without which each account switch would add another layer. With no client installed there is
// nothing to do.
void wrap_http_client_once(ui::App& app) {
    auto* handle = app.try_global<shared::http_client::HttpClientHandle>();
    if (handle == nullptr || !handle->client) return;
    // The wrapper is installed by the first rebind of the application; later ones find it in place.
    if (std::dynamic_pointer_cast<http::AuthHttpClient>(handle->client)) return;
    auto wrapped = std::make_shared<http::AuthHttpClient>(handle->client);
    app.set_global(shared::http_client::HttpClientHandle{std::move(wrapped)});
}

// Every request, the event stream and the avatar fetch of the live account go to the server it signed in to: the
// one recorded for it, or the build's default for an account recorded before servers could be chosen.
Result<void> use_account_server(ui::App& app, const Uuid& account_id) {
    auto* handle = app.try_global<shared::http_client::HttpClientHandle>();
    if (handle == nullptr || !handle->client) return {};
    auto server = recorded_account_server(app, account_id);
    if (!server) return fail(server.error().context("read the account's server"));
    if (*server) {
        handle->client->use_server(**server);
    } else {
        // The client is shared by the accounts, so without the reset an account with no recorded
        // server would go on using the previous account's.
        handle->client->reset_server();
    }
    return {};
}

// Does nothing at all, not even to the timer, while DevicePrivacyState is not installed. Otherwise
// the account's settings go into the global first, and activity is noted and the idle timer
// restarted after that.
void apply_account_privacy(ui::App& app) {
    namespace privacy = quorvane::services::device_privacy;
    if (!app.has_global<privacy::DevicePrivacyState>()) return;
    if (auto id = active_account_id(app)) {
        privacy::AccountPrivacySettings settings = privacy::load_account_privacy(app, *id);
        app.update_global<privacy::DevicePrivacyState>([&](privacy::DevicePrivacyState& state) {
            state.account = settings;
            state.account_id = *id;
        });
    }
    privacy::note_activity(app);
    privacy::restart_idle_timer(app);
}

}  // namespace

// Opens the chain of keys: the key-chain entry gives the account key, that opens the vault key
// under a label made for this account, and the vault key opens the name. It only reads and
// returns, leaving the live session untouched whichever step fails.
Result<VaultMaterial> load_vault_material(ui::App& app, const Uuid& account_id) {
    // The lambda ends the use of the connection before the key chain is read and anything is
    // decrypted.
    Result<SealedVault> sealed = [&] {
        auto connection = db::db_conn(app);
        return read_sealed_vault(*connection, account_id);
    }();
    if (!sealed) return fail(sealed.error());
    auto account_key = read_account_key(account_id);
    if (!account_key) return fail(account_key.error());
    auto vault_key = shared::crypto::decrypt_crypto_key(account_key->span(),
                                                        shared::crypto::local_vault_key_label(account_id), sealed->key);
    if (!vault_key) return fail(vault_key.error());
    auto name = quorvane_core::crypto::decrypt_protected_bytes(vault_key->span(), shared::crypto::kVaultNameLabel,
                                                               sealed->name);
    if (!name) return fail(name.error());
    std::string text(name->begin(), name->end());
    if (!quorvane_core::is_valid_utf8(text)) return fail("the vault name is not valid UTF-8");
    return VaultMaterial{sealed->id, std::move(text), std::move(*vault_key)};
}

Result<void> activate_unlocked_session(ui::App& app, Account account, const DeviceToken& device_token,
                                       SharedDeviceSigner signer, bool route_to_syncing_if_empty) {
    // Loaded before the rebind, so that a vault that does not open leaves the current account
    // live. It also has to come before the account is moved into the session below.
    auto material = load_vault_material(app, account.id);
    if (!material) return fail(material.error());
    UnlockedSession session{std::move(account), material->vault_id, std::move(material->vault_name),
                            std::move(material->vault_key), device_token};
    return rebind_live_session(app, std::move(session), std::move(signer), route_to_syncing_if_empty);
}

// Replaces the live account in a fixed order: detach the old one, point the client, token, signer
// and registry at the new one, open its vault, then choose the screen and subscribe to events.
// Both a fresh unlock and switch_account end here.
Result<void> rebind_live_session(ui::App& app, UnlockedSession session, SharedDeviceSigner signer,
                                 bool route_to_syncing_if_empty) {
    const Uuid account_id = session.account.id;
    // First, so that a sync pass of the account live until now stops at its next step.
    SESSION_GENERATION.fetch_add(1);
    events::unsubscribe(app);
    // Must run while the outgoing account's globals are still in place, because the steps below
    // overwrite them.
    capture_active_into_registry(app);
    wrap_http_client_once(app);
    // Comes after the wrapping, so the server is set on the client that stays installed.
    if (auto server = use_account_server(app, account_id); !server) return server;
    // One hook serves all accounts: it captures nothing and works on the app it is given, so later
    // rebinds leave it alone.
    if (!app.has_global<vault::FlushVaultHook>()) {
        app.set_global(vault::FlushVaultHook{[](ui::App& a) { vault::sync::flush_vault(a); }});
    }

    // The token is replaced by a new immutable object rather than edited in place. Token and
    // signer are both set before the flush and the event subscription further down.
    DEVICE_TOKEN().store(std::make_shared<const DeviceToken>(session.device_token));
    DEVICE_SIGNER().store(std::move(signer));
    app.set_global(AuthState{session.account});
    ensure_sessions(app);
    app.update_global<UnlockedSessions>([&](UnlockedSessions& registry) {
        // The registry gets its own clone because the vault key is moved out of the session below.
        // insert_or_assign also replaces an entry the account already has, so a new device token
        // is not lost to an old one.
        registry.sessions.insert_or_assign(account_id, session.clone());
        registry.active = account_id;
    });
    {
        auto connection = db::db_conn(app);
        // Written without an account scope, unlike the active vault id, because this entry is what
        // names the account.
        if (auto written = kv::write_with_conn(*connection, kv::kActiveAccountKey, account_id); !written) {
            return fail(written.error());
        }
    }

    // Moves the vault key out, so session.vault_key must not be used after this line. The loads
    // that follow work on the vault installed here, and their failures are logged without stopping
    // the rebind.
    vault::install_open_vault(app, vault::Vault{session.vault_name, session.vault_id, std::move(session.vault_key)});
    load_local_items(app);
    if (auto conflicts = vault::refresh_vault_conflicts(app); !conflicts) {
        QLOG_ERROR("quorvane::services::vault", "failed to load vault conflicts: {}", conflicts.error());
    }
    if (auto settings = vault::refresh_app_settings(app); !settings) {
        QLOG_ERROR("quorvane::services::vault", "failed to load app settings: {}", settings.error());
    }
    vault::sync::flush_vault(app);
    // Counted after the local load. With the flag set, 0 items lead to Syncing and 3 items to
    // MainShell; with the flag clear it is MainShell either way.
    const bool empty = vault::vault_items(app).size() == 0;
    navigate(app, route_to_syncing_if_empty && empty ? SessionRoute::Syncing : SessionRoute::MainShell);
    events::subscribe(app);
    apply_account_privacy(app);
    reset_main_shell(app);
    return {};
}

Result<void> switch_account(ui::App& app, const Uuid& account_id) {
    // The shortcut needs a device token as well as the matching id; without a token the account
    // goes through the full rebind even if it is already the active one.
    if (active_account_id(app) == account_id && DEVICE_TOKEN().load()) {
        navigate(app, SessionRoute::MainShell);
        return {};
    }
    const auto* registry = app.try_global<UnlockedSessions>();
    if (registry == nullptr || !registry->sessions.contains(account_id)) return fail("account is not unlocked");
    // A clone, since the rebind consumes the session it is given while the registry must keep its
    // entry for later switches.
    UnlockedSession session = registry->sessions.at(account_id).clone();
    auto signer = load_device_signer();
    // A failed lookup and a key that is not there are separate errors; both end the switch before
    // anything has changed.
    if (!signer) return fail(signer.error());
    if (!*signer) return fail("No device signing key found");
    {
        auto connection = db::db_conn(app);
        // Puts the account first in list_remembered_accounts, which sorts by this text. The block
        // ends before the rebind, which takes a connection of its own.
        auto stamped = connection->execute("UPDATE accounts SET last_used_at = ?1 WHERE id = ?2",
                                           account_time_text(UtcDateTime::now()), account_id);
        if (!stamped) return fail(stamped.error());
    }
    // The session comes from memory, so the account key is not read again, and passing false means
    // a switch does not go to the Syncing screen.
    return rebind_live_session(app, std::move(session), std::move(**signer), false);
}

}  // namespace quorvane::services::session
