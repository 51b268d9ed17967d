#include "quorvane/services/session/login_success.hpp"

#include <openssl/crypto.h>

#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::session {

namespace kv = quorvane::shared::kv;
namespace db = quorvane::shared::db;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane_core::SecureBytes;
using quorvane_core::UtcDateTime;

namespace {

// The device key as stored; a sign-in has made it when describing the device, so its absence is an error here.
Result<std::shared_ptr<P256DeviceSigner>> stored_device_signer() {
    auto stored = kv::read_secure<std::vector<std::uint8_t>>(kDeviceSigningKeyEntry);
    if (!stored) return fail(stored.error());
    if (!*stored) return fail(std::string(kNoDeviceSigningKey));
    auto signer = P256DeviceSigner::from_pkcs8(**stored);
    OPENSSL_cleanse((*stored)->data(), (*stored)->size());
    return signer;
}

struct StoredLogin {
    SecureBytes vault_key;
    std::string vault_name;
};

Result<StoredLogin> store_login(db::Connection& connection, const auth::LoginSuccessResponse& response,
                                const auth::signin::CryptoParams& crypto_params, const UtcDateTime& now) {
    namespace crypto = quorvane_core::crypto;
    const auto& id = response.user_id;
    auto transaction = db::Transaction::begin(connection);
    if (!transaction) return fail(transaction.error());
    auto account = connection.execute(
        "INSERT INTO accounts (id, username, avatar_color, avatar_url, created_at, kdf_salt, kdf_memory, "
        "kdf_iterations, kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET "
        "username = excluded.username, avatar_color = excluded.avatar_color, avatar_url = excluded.avatar_url, "
        "created_at = excluded.created_at, kdf_salt = excluded.kdf_salt, kdf_memory = excluded.kdf_memory, "
        "kdf_iterations = excluded.kdf_iterations, kdf_parallelism = excluded.kdf_parallelism, "
        "verification_blob = excluded.verification_blob, "
        "remembered_access_state = excluded.remembered_access_state, last_used_at = excluded.last_used_at",
        id, response.username, response.avatar_color, response.avatar_url, response.created_at.unix_seconds(),
        crypto_params.kdf.salt, static_cast<std::int64_t>(crypto_params.kdf.memory),
        static_cast<std::int64_t>(crypto_params.kdf.iterations),
        static_cast<std::int64_t>(crypto_params.kdf.parallelism), crypto_params.verification_blob,
        to_string(RememberedAccessState::Unlockable), now.unix_seconds());
    if (!account) return fail(account.error());

    auto vault_key = shared::crypto::decrypt_crypto_key(crypto_params.enc_key.span(),
                                                        shared::crypto::kAccountVaultKeyLabel, response.vault.key);
    if (!vault_key) return fail(vault_key.error());
    auto local_key = crypto::encrypt_protected_bytes(crypto_params.enc_key.span(),
                                                     shared::crypto::local_vault_key_label(id), vault_key->span());
    if (!local_key) return fail(local_key.error());
    auto name =
        crypto::decrypt_protected_bytes(vault_key->span(), shared::crypto::kVaultNameLabel, response.vault.name);
    if (!name) return fail(name.error());
    auto vault = connection.execute(
        "INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
        "account_id = excluded.account_id, name = excluded.name, key = excluded.key",
        response.vault.id, id, response.vault.name, *local_key);
    if (!vault) return fail(vault.error());
    if (auto r = kv::write_with_conn_scoped(connection, kv::kActiveVaultIdKey, id, response.vault.id); !r) {
        return fail(r.error());
    }
    if (auto r = kv::write_with_conn(connection, kv::kActiveAccountKey, id); !r) return fail(r.error());

    std::string key_text = quorvane_core::hex_encode(crypto_params.enc_key.span());
    auto written = kv::write_secure(kv::account_enc_key_entry(id), key_text);
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!written) return fail(written.error());
    if (auto committed = transaction->commit(); !committed) return fail(committed.error());
    return StoredLogin{std::move(*vault_key), std::string(name->begin(), name->end())};
}

}  // namespace

Result<void> handle_login_success(ui::App& app, auth::LoginSuccessResponse response,
                                  auth::signin::CryptoParams crypto_params) {
    auto signer = stored_device_signer();
    if (!signer) return fail(signer.error());
    const UtcDateTime now = UtcDateTime::now();
    Result<StoredLogin> stored = [&] {
        auto connection = db::db_conn(app);
        return store_login(*connection, response, crypto_params, now);
    }();
    if (!stored) return fail(stored.error());

    const auto& id = response.user_id;
    if (auto r = kv::write_secure(kv::device_token_entry(id), response.device_token); !r) return fail(r.error());
    {
        auto connection = db::db_conn(app);
        if (auto r = write_device_token_issued_at(*connection, id, now); !r) return fail(r.error());
    }

    LiveSessionMaterial material;
    material.account = Account{id,
                               response.username,
                               response.avatar_color,
                               response.avatar_url,
                               response.created_at.unix_seconds(),
                               RememberedAccessState::Unlockable};
    material.vault_name = std::move(stored->vault_name);
    material.vault_id = response.vault.id;
    material.vault_key = std::move(stored->vault_key);
    std::copy(response.device_token.begin(), response.device_token.end(), material.device_token.begin());
    material.signer = std::move(*signer);
    rebind_live_session(app, std::move(material));
    return {};
}

}  // namespace quorvane::services::session
