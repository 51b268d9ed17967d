/*
 * Unlocks a remembered account from what the device already holds. The password path reads the
 * account's row, derives a key on the background executor and tries the stored verifier with it;
 * the biometric path awaits the owner prompt instead. Both end in `complete_local_unlock`, which
 * collects the token, signer and account record, notes the account as active and hands everything
 * to `activate_unlocked_session`. That last step asks for no proof itself, so a caller must have
 * obtained it first.
 */
#include "quorvane/services/session/offline_unlock.hpp"

#include <openssl/crypto.h>

#include <limits>

#include "quorvane/services/device_privacy/biometrics.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::session {

namespace db = quorvane::shared::db;
namespace kv = quorvane::shared::kv;
namespace crypto = quorvane_core::crypto;
using quorvane_core::fail;
using quorvane_core::SecureBytes;

// The account's key derivation parameters and sealed verifier, as its row keeps them. Outside the unnamed namespace:
// the password check's coroutine frame holds one.
struct StoredUnlockVerifier {
    crypto::KdfParams kdf;
    db::Bytes verification_blob;
};

namespace {

// Refuses a value outside 0 to 4294967295 instead of letting the cast wrap it: 4294967296 would
// become 0 and pass as a cost. The refusal reuses the column type error.
Result<std::uint32_t> column_u32(const db::Statement& row, int index) {
    auto value = row.column_int64(index);
    if (!value) return fail(value.error());
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
        return fail(db::invalid_column_type_error(index, row.column_name(index), "Integer"));
    }
    return static_cast<std::uint32_t>(*value);
}

// The column indices in the row callback follow the order of the SELECT list, so the two must
// change together.
Result<StoredUnlockVerifier> read_stored_verifier(ui::App& app, const Uuid& account_id) {
    auto connection = db::db_conn(app);
    return connection->query_row(
        "SELECT kdf_salt, kdf_memory, kdf_iterations, kdf_parallelism, verification_blob FROM accounts WHERE id = ?1",
        [](const db::Statement& row) -> Result<StoredUnlockVerifier> {
            StoredUnlockVerifier stored;
            auto salt = row.column_blob(0);
            if (!salt) return fail(salt.error());
            stored.kdf.salt = std::move(*salt);
            auto memory = column_u32(row, 1);
            if (!memory) return fail(memory.error());
            auto iterations = column_u32(row, 2);
            if (!iterations) return fail(iterations.error());
            auto parallelism = column_u32(row, 3);
            if (!parallelism) return fail(parallelism.error());
            stored.kdf.memory = *memory;
            stored.kdf.iterations = *iterations;
            stored.kdf.parallelism = *parallelism;
            auto blob = row.column_blob(4);
            if (!blob) return fail(blob.error());
            stored.verification_blob = std::move(*blob);
            return stored;
        },
        account_id);
}

// Whether `password` derives the key the verifier was sealed under: true when it opens, false when it fails to
// authenticate; any other failure (the derivation, a malformed envelope) is an error.
Result<bool> password_opens_verifier(const SecureBytes& password, const StoredUnlockVerifier& stored) {
    auto key = crypto::derive_enc_key(password.span(), stored.kdf);
    if (!key) return fail(key.error());
    // The label must be the one the verifier was sealed with, or even the right password would not
    // open it.
    auto opened = crypto::decrypt_protected_bytes(key->span(), shared::crypto::kUnlockVerificationLabel,
                                                  stored.verification_blob);
    if (opened) {
        // Only the fact that it opened matters, so the plaintext is wiped before its buffer is
        // released.
        OPENSSL_cleanse(opened->data(), opened->size());
        return true;
    }
    // Failed authentication is the sign of a wrong password; keeping other errors apart stops a
    // damaged record from being reported as a typing mistake.
    if (crypto::is_blob_decrypt_failure(opened.error())) return false;
    return fail(opened.error());
}

}  // namespace

Result<void> complete_local_unlock(ui::App& app, const Uuid& account_id) {
    DeviceToken token{};
    SharedDeviceSigner signer;
    Account account;
    {
        // The connection handle ends with this block, and the next block takes its own, so neither
        // is held while the session is activated. All checks come before the first write of the
        // active account.
        auto connection = db::db_conn(app);
        auto stored_token = kv::read_secure<DeviceToken>(kv::device_token_entry(account_id));
        if (!stored_token) return fail(stored_token.error());
        // A missing token is only reported; unlike the two cases below, the account's access state
        // stays as it was.
        if (!*stored_token) return fail(std::string(kNoDeviceToken));
        token = **stored_token;
        // The device material is no longer usable: only an online sign-in brings the account back.
        auto sign_in_again = [&]() -> Result<void> {
            // If the mark cannot be stored, that error is returned in place of the sign-in
            // message.
            if (auto marked = mark_account_full_login_with_conn(*connection, account_id); !marked) return marked;
            return fail(std::string(kSignInAgain));
        };
        auto found = load_device_signer();
        if (!found) return fail(found.error());
        if (!*found) return sign_in_again();
        signer = std::move(**found);
        // The time itself is not used here. An absent entry and a failed read both arrive as an
        // error, and both lead to the online sign-in.
        if (!load_device_token_issued_at(*connection, account_id)) return sign_in_again();
        auto row = load_account_with_conn(*connection, account_id);
        if (!row) return fail(row.error());
        account = std::move(*row);
    }
    {
        auto connection = db::db_conn(app);
        if (auto written = kv::write_with_conn(*connection, kv::kActiveAccountKey, account_id); !written) {
            return written;
        }
        // A separate statement after the active account was written: when it fails, that earlier
        // entry stays.
        auto stamped = connection->execute("UPDATE accounts SET last_used_at = ?1 WHERE id = ?2",
                                           account_time_text(UtcDateTime::now()), account_id);
        if (!stamped) return fail(stamped.error());
    }
    // False means that an empty vault does not divert to the syncing screen.
    return activate_unlocked_session(app, std::move(account), token, std::move(signer), false);
}

// The id and password are taken by value because the coroutine still needs them after the caller's
// arguments may be gone.
ui::Task<Result<PasswordUnlock>> verify_password_and_unlock(ui::App& app, Uuid account_id, SecureBytes typed) {
    auto stored = read_stored_verifier(app, account_id);
    if (!stored) co_return fail(stored.error());
    if (stored->kdf.salt.size() != crypto::kKeyLength) co_return fail("Invalid KDF salt");
    // The closure owns the password and the verifier and touches no `app` state, so the slow
    // derivation can run off the UI thread.
    auto checking = app.background_executor().spawn(
        [typed = std::move(typed), stored = std::move(*stored)] { return password_opens_verifier(typed, stored); });
    auto opened = co_await std::move(checking);
    if (!opened) co_return fail(opened.error());
    // A wrong password is a normal result, not an error, and leaves the stored account state
    // unchanged.
    if (!*opened) co_return PasswordUnlock::IncorrectPassword;
    if (auto unlocked = complete_local_unlock(app, account_id); !unlocked) co_return fail(unlocked.error());
    co_return PasswordUnlock::Unlocked;
}

ui::Task<Result<bool>> unlock_with_biometrics(ui::App& app, Uuid account_id, std::string label) {
    auto asking = device_privacy::authenticate_biometrics(app.background_executor(), "Unlock Quorvane with " + label);
    auto confirmed = co_await std::move(asking);
    if (!confirmed) co_return fail(confirmed.error());
    // An unconfirmed prompt ends here, before anything of the account is read or written.
    if (!*confirmed) co_return false;
    if (auto unlocked = complete_local_unlock(app, account_id); !unlocked) co_return fail(unlocked.error());
    co_return true;
}

}  // namespace quorvane::services::session
