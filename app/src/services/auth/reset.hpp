#pragma once
// Password reset from a trusted device: the account is unlocked here, so its vault key is known and the vault is
// kept. A new account encryption key is derived from the new password, the unchanged vault key is sealed under it
// once for the server and once for this device, a new unlock verifier is sealed, and the new password is registered
// by OPAQUE against the reset token the user entered. The password never leaves the device.
//
// `trusted_password_reset` writes nothing; the dialog stores its result with `persist_trusted_password_reset`. Its
// requests go through the application's HTTP client and so carry the unlocked account's device authorization.

#include <string>

#include "quorvane/services/auth/signin.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::services::auth::reset {

struct TrustedPasswordResetFormValues {
    std::string token;
    // The password's UTF-8 bytes as typed, in wiped buffers from the form to the key derivation.
    quorvane_core::SecureBytes new_password;
    // Checked by the dialog's form; the flow does not look at it.
    quorvane_core::SecureBytes confirm_password;
};

struct TrustedPasswordResetResult {
    quorvane_core::crypto::KdfParams kdf;  // the new salt and the server's current costs
    std::vector<std::uint8_t> verification_blob;
    // The vault key sealed under `enc_key` with the label "local_vault_key:" + account id: the `vaults.key` value.
    std::vector<std::uint8_t> local_vault_key;
    quorvane_core::SecureBytes enc_key;
};

// Errors: the HTTP client's and the reply reader's unchanged (a rejected token ends the reset at its start),
// key derivation and sealing errors unchanged, and "opaque password reset start failed: {}",
// "opaque password reset response invalid: {}", "opaque password reset finish failed: {}" with the OPAQUE error.
ui::Task<quorvane_core::Result<TrustedPasswordResetResult>> trusted_password_reset(
    TrustedPasswordResetFormValues values, signin::HttpClientPtr client, quorvane_core::Uuid account_id,
    quorvane_core::SecureBytes vault_key, ui::BackgroundExecutor& background);

// Stores a reset's result as one unit: the account's salt, costs and verifier and the vault's sealed key in one
// transaction, and the new account encryption key in the key chain ("account_enc_key:" + id). The previous key-chain
// entry is read first (a failed read ends here, before anything is written) and put back when the commit fails
// after the key-chain write (or the entry removed when there was none); an error then is the database error, or, when
// that restore failed too, "failed to commit password reset after updating secure key: {}; additionally failed to
// restore previous secure key: {}". An account or vault row that is not there is an error, so the key chain is never
// changed alone.
quorvane_core::Result<void> persist_trusted_password_reset(shared::db::Connection& connection,
                                                           const quorvane_core::Uuid& account_id,
                                                           const quorvane_core::Uuid& vault_id,
                                                           const TrustedPasswordResetResult& result);

}  // namespace quorvane::services::auth::reset
