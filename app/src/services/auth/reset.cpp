/*
 * Changes the account password while the vault key is already in hand, in two halves that run in
 * order. The first derives a new account key, seals the unchanged vault key under it twice,
 * registers the new password through two requests and returns the result. The second stores that
 * result in the database and the secure store, and puts the earlier key entry back if the commit
 * fails. Once the finish request has succeeded, the stored keys on this device are out of date
 * until the second half has run.
 */
#include "quorvane/services/auth/reset.hpp"

#include <openssl/crypto.h>

#include "quorvane/services/auth/flow_support.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/crypto/opaque/opaque_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auth::reset {

namespace opaque = quorvane_core::crypto::opaque;
namespace crypto = quorvane_core::crypto;
namespace kv = quorvane::shared::kv;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;
using quorvane_core::SecureBytes;
using quorvane_core::Uuid;

namespace {

// Derivation and sealing come before the token is sent, so a failure there returns without
// starting the reset on the server. The arguments taken by value live in the coroutine across its
// waits; `background` is a reference and must outlive the task.
ui::Task<Result<TrustedPasswordResetResult>> run_reset(std::string token, SecureBytes password,
                                                       signin::HttpClientPtr client, Uuid account_id,
                                                       SecureBytes vault_key, ui::BackgroundExecutor& background) {
    // A clone, because the password itself is still needed for both OPAQUE steps below.
    auto deriving = detail::new_account_key(client, password.clone(), background);
    auto derived = co_await std::move(deriving);
    if (!derived) co_return std::unexpected(std::move(derived.error()));
    TrustedPasswordResetResult result;
    result.kdf = std::move(derived->kdf);
    result.verification_blob = std::move(derived->verification_blob);
    result.enc_key = std::move(derived->enc_key);
    // This copy travels to the server in the finish request; the one sealed next, under a label
    // that contains the account id, stays in the result for this device.
    auto wrapped_vault_key =
        crypto::encrypt_protected_bytes(result.enc_key.span(), shared::crypto::kAccountVaultKeyLabel, vault_key.span());
    if (!wrapped_vault_key) co_return std::unexpected(std::move(wrapped_vault_key.error()));
    auto local_vault_key = crypto::encrypt_protected_bytes(
        result.enc_key.span(), shared::crypto::local_vault_key_label(account_id), vault_key.span());
    if (!local_vault_key) co_return std::unexpected(std::move(local_vault_key.error()));
    result.local_vault_key = std::move(*local_vault_key);

    // `start->state` belongs to this one request. It must be kept until the server's answer to the
    // same request arrives, and both then go into the finish step.
    auto start = opaque::start_registration(password.span());
    if (!start) co_return failf("opaque password reset start failed: {}", start.error().chain_text());
    ResetStartRequest start_request{std::move(token), start->request};
    auto resetting =
        detail::post_reply<ResetStartResponse>(client, "auth/password-reset/start", std::move(start_request));
    auto started = co_await std::move(resetting);
    if (!started) co_return std::unexpected(std::move(started.error()));

    // Last use of the password, so it is moved rather than cloned.
    auto finishing = detail::finish_registration_step(std::move(start->state), std::move(password),
                                                      std::move(started->opaque_registration_response),
                                                      "opaque password reset", background);
    auto record = co_await std::move(finishing);
    if (!record) co_return std::unexpected(std::move(record.error()));

    // The state id ties this request to the start reply. The salt is copied because the result
    // keeps the same one for local storage.
    ResetFinishRequest request{started->reset_state_id, result.kdf.salt, std::move(*wrapped_vault_key),
                               std::move(*record)};
    auto posting = http::post_server_json(client, "auth/password-reset/finish", std::move(request));
    auto sent = co_await std::move(posting);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    // Any body, also none: only the status counts.
    auto reading = http::read_body(std::move(*sent));
    if (auto body = co_await std::move(reading); !body) co_return std::unexpected(std::move(body.error()));
    co_return result;
}

}  // namespace

ui::Task<Result<TrustedPasswordResetResult>> trusted_password_reset(TrustedPasswordResetFormValues values,
                                                                    signin::HttpClientPtr client, Uuid account_id,
                                                                    SecureBytes vault_key,
                                                                    ui::BackgroundExecutor& background) {
    // Nothing below needs the repeated password, so it is dropped before the first wait.
    values.confirm_password.clear();
    // Only the token is trimmed, so " abc " is sent as "abc"; the password's bytes stay as typed.
    std::string token(quorvane_core::trim(values.token));
    auto run = run_reset(std::move(token), std::move(values.new_password), std::move(client), account_id,
                         std::move(vault_key), background);
    auto result = co_await std::move(run);
    if (!result) QLOG_INFO("quorvane::services::auth::reset", "password reset failed: {:#}", result.error());
    co_return result;
}

// Order matters: read the old key entry, update both rows, write the new key, commit. The secure
// store is not part of the transaction, so it is touched only after both updates have found their
// row.
Result<void> persist_trusted_password_reset(shared::db::Connection& connection, const Uuid& account_id,
                                            const Uuid& vault_id, const TrustedPasswordResetResult& result) {
    const std::string entry = kv::account_enc_key_entry(account_id);
    auto previous = kv::detail::read_secure_text(entry);
    if (!previous) return fail(previous.error());

    auto transaction = shared::db::Transaction::begin(connection);
    if (!transaction) return fail(transaction.error());
    auto accounts = connection.execute(
        "UPDATE accounts SET kdf_salt = ?1, kdf_memory = ?2, kdf_iterations = ?3, kdf_parallelism = ?4, "
        "verification_blob = ?5 WHERE id = ?6",
        result.kdf.salt, static_cast<std::int64_t>(result.kdf.memory), static_cast<std::int64_t>(result.kdf.iterations),
        static_cast<std::int64_t>(result.kdf.parallelism), result.verification_blob, account_id);
    if (!accounts) return fail(accounts.error());
    // An UPDATE that matches no row is not a database error, so the row count has to be checked.
    if (*accounts == 0) return fail("the account is not stored on this device");
    // The account id in the condition keeps a key sealed under this account's key out of another
    // account's vault.
    auto vaults = connection.execute("UPDATE vaults SET key = ?1 WHERE id = ?2 AND account_id = ?3",
                                     result.local_vault_key, vault_id, account_id);
    if (!vaults) return fail(vaults.error());
    if (*vaults == 0) return fail("the account's vault is not stored on this device");

    // The entry is stored as text, two hex characters per byte. This plain string does not wipe
    // itself, so it is cleansed by hand before the write is checked, which covers success and
    // failure alike.
    std::string key_text = quorvane_core::hex_encode(result.enc_key.span());
    auto written = kv::write_secure(entry, key_text);
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!written) return fail(written.error());

    auto committed = transaction->commit();
    if (committed) {
        if (*previous) kv::detail::wipe(**previous);
        return {};
    }
    // With the commit failed, the rows still match the old key, so the entry must go back to its
    // earlier state: the old text, or no entry if there was none.
    Result<void> restored = *previous ? kv::detail::write_secure_text(entry, **previous) : kv::delete_secure(entry);
    if (*previous) kv::detail::wipe(**previous);
    if (!restored) {
        return failf(
            "failed to commit password reset after updating secure key: {}; additionally failed to restore previous "
            "secure key: {}",
            committed.error().chain_text(), restored.error().chain_text());
    }
    return fail(committed.error());
}

}  // namespace quorvane::services::auth::reset
