/*
 * Turns a successful sign-in or sign-up response into a stored account and then a live session.
 * handle_login_success first makes sure the device has a signing key, then has store_login write
 * the account, its vault and the active choices in one transaction. The device token and its issue
 * time follow after the commit, and activation comes last, so that a session goes live only when
 * everything it needs offline has been stored. The key material stays encrypted in the database,
 * while the account key and the device token go to the secure store.
 */
#include "quorvane/services/session/login_success.hpp"

#include <openssl/crypto.h>

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/sync/profile.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

namespace kv = quorvane::shared::kv;
namespace db = quorvane::shared::db;
using quorvane_core::fail;
using quorvane_core::Result;

namespace {

// Steps inside the transaction: a failure rolls every row back. The key-chain entry written last stays when only the
// commit fails.
Result<void> store_login(db::Connection& connection, const auth::LoginSuccessResponse& response,
                         const auth::signin::CryptoParams& crypto_params, const UtcDateTime& now,
                         const std::optional<shared::http_client::ServerChoice>& server) {
    const Uuid& id = response.user_id;
    auto transaction = db::Transaction::begin(connection);
    // Each early return below leaves without a commit, which is what undoes the rows written so
    // far.
    if (!transaction) return fail(transaction.error());
    // A remembered account keeps the creation time it was first stored with.
    auto account = connection.execute(
        "INSERT INTO accounts (id, username, avatar_color, avatar_url, created_at, kdf_salt, kdf_memory, "
        "kdf_iterations, kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET "
        "username = excluded.username, avatar_color = excluded.avatar_color, avatar_url = excluded.avatar_url, "
        "kdf_salt = excluded.kdf_salt, kdf_memory = excluded.kdf_memory, "
        "kdf_iterations = excluded.kdf_iterations, kdf_parallelism = excluded.kdf_parallelism, "
        "verification_blob = excluded.verification_blob, "
        "remembered_access_state = excluded.remembered_access_state, last_used_at = excluded.last_used_at",
        id, response.username, response.avatar_color, response.avatar_url, account_time_text(response.created_at),
        crypto_params.kdf.salt, static_cast<std::int64_t>(crypto_params.kdf.memory),
        static_cast<std::int64_t>(crypto_params.kdf.iterations),
        static_cast<std::int64_t>(crypto_params.kdf.parallelism), crypto_params.verification_blob,
        to_string(RememberedAccessState::Unlockable), account_time_text(now));
    if (!account) return fail(account.error());

    // The vault key arrives encrypted under the account key with the server-side label. It is
    // opened here and sealed again under the same account key, but with a label made from the
    // account id, so the row holds the local form and not the response's bytes.
    auto vault_key = shared::crypto::decrypt_crypto_key(crypto_params.enc_key.span(),
                                                        shared::crypto::kAccountVaultKeyLabel, response.vault.key);
    if (!vault_key) return fail(vault_key.error());
    auto local_key = quorvane_core::crypto::encrypt_protected_bytes(
        crypto_params.enc_key.span(), shared::crypto::local_vault_key_label(id), vault_key->span());
    if (!local_key) return fail(local_key.error());
    auto vault = connection.execute(
        "INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
        "name = excluded.name, key = excluded.key",
        response.vault.id, id, response.vault.name, *local_key);
    // A vault already stored under this id gets the new name and key, while its account_id stays
    // as it was.
    if (!vault) return fail(vault.error());
    if (auto r = kv::write_with_conn_scoped(connection, kv::kActiveVaultIdKey, id, response.vault.id); !r) {
        return fail(r.error());
    }
    // Unlike the active vault, which is recorded per account, this entry has no account scope: one
    // active account for the whole database.
    if (auto r = kv::write_with_conn(connection, kv::kActiveAccountKey, id); !r) return fail(r.error());
    // The server this sign-in or sign-up went to is the account's from now on; none is the build's default.
    if (server) {
        if (auto r = kv::write_with_conn_scoped(connection, kv::kAccountServerKey, id, *server); !r) {
            return fail(r.error());
        }
    } else if (auto r = kv::delete_with_conn_scoped(connection, kv::kAccountServerKey, id); !r) {
        return fail(r.error());
    }

    // The account key is stored as hex text, two characters for each byte, so 32 bytes would make
    // 64 characters.
    std::string key_text = quorvane_core::hex_encode(crypto_params.enc_key.span());
    // The secure store does not take part in the transaction and cannot be rolled back with it.
    // Writing there after all the rows means that a failed row leaves the old entry untouched.
    auto written = kv::write_secure(kv::account_enc_key_entry(id), key_text);
    // Wiped before the result is checked, so a failed write does not leave the key text in memory.
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!written) return fail(written.error());
    return transaction->commit();
}

}  // namespace

// What a failure leaves stored: before the transaction, nothing; inside it, nothing in the database; after the
// commit, the rows and the account key stay, so that a missing device token ("No device token found") or issue time
// (the account then needs an online sign-in) shows at the next offline unlock; a failed activation leaves everything
// stored and the account not live.
Result<void> handle_login_success(ui::App& app, const auth::LoginSuccessResponse& response,
                                  const auth::signin::CryptoParams& crypto_params,
                                  const std::optional<shared::http_client::ServerChoice>& server) {
    // Checked before anything is written. This path does not make a key: the public half is sent
    // with the sign-in request, so the key has to exist by the time a response arrives.
    auto signer = load_device_signer();
    if (!signer) return fail(signer.error());
    if (!*signer) return fail(std::string(kNoDeviceSigningKey));
    const UtcDateTime now = UtcDateTime::now();
    // The lambda limits the connection's lifetime to the transaction; the issue time below is
    // written through a connection of its own.
    Result<void> stored = [&] {
        auto connection = db::db_conn(app);
        return store_login(*connection, response, crypto_params, now, server);
    }();
    if (!stored) return fail(stored.error());

    const Uuid& id = response.user_id;
    // The token goes first, so an issue time is not recorded for a token that failed to be stored.
    if (auto r = kv::write_secure(kv::device_token_entry(id), response.device_token); !r) return fail(r.error());
    {
        auto connection = db::db_conn(app);
        if (auto r = write_device_token_issued_at(*connection, id, UtcDateTime::now()); !r) return fail(r.error());
    }

    Account account{id,
                    response.username,
                    response.avatar_color,
                    response.avatar_url,
                    response.created_at,
                    RememberedAccessState::Unlockable};
    // The signer moves into the session here and must not be used afterwards. The account is moved
    // too, which is why the avatar step below reads from the response.
    if (auto live =
            activate_unlocked_session(app, std::move(account), response.device_token, std::move(**signer), true);
        !live) {
        return live;
    }
    // Reached only once the account is live, and skipped when the response has no avatar address.
    if (response.avatar_url) vault::sync::handle_avatar_url_change(app, std::nullopt, response.avatar_url);
    return {};
}

// Reads back the choice store_login recorded. An empty optional means the account uses the build's
// default server; an error means the entry could not be read, and the two should not be treated
// alike.
Result<std::optional<shared::http_client::ServerChoice>> recorded_account_server(
    ui::App& app, const quorvane_core::Uuid& account_id) {
    auto connection = shared::db::db_conn(app);
    return kv::read_with_conn_scoped<shared::http_client::ServerChoice>(*connection, kv::kAccountServerKey, account_id);
}

}  // namespace quorvane::services::session
