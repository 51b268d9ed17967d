#pragma once
// Unlocking a remembered account on this device without the server: the password checked against the verifier the
// account's row keeps, or the owner confirmed by biometrics, then `complete_local_unlock` makes the account live and
// routes straight to the main shell.

#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

inline constexpr std::string_view kNoDeviceToken = "No device token found";

// Ends an offline unlock whose proof (password or biometrics) has been given. Checks that the device still holds the
// account's device token ("No device token found"), the signing key and the token's issue time (either missing: the
// account is marked as needing an online sign-in and "Sign in again to restore access to this account." is the
// error), reads the account, records it as the active account with `last_used_at` now, and makes it live. Any
// failing step is the result. UI thread.
quorvane_core::Result<void> complete_local_unlock(ui::App& app, const quorvane_core::Uuid& account_id);

enum class PasswordUnlock { Unlocked, IncorrectPassword };

// The unlock screen's password check: derives the account key from `password` (exactly as typed) with the row's salt
// and costs on the background executor, proves it by opening the stored verifier, then `complete_local_unlock`.
// A verifier that does not open under the derived key is `IncorrectPassword`; no row, a salt of other than 32 bytes
// ("Invalid KDF salt"), a malformed verifier or a failing unlock are errors. Nothing goes over the network.
ui::Task<quorvane_core::Result<PasswordUnlock>> verify_password_and_unlock(ui::App& app, quorvane_core::Uuid account_id,
                                                                           quorvane_core::SecureBytes password);

// The biometric unlock: asks the device owner with the reason "Unlock Quorvane with " + `label`; when the owner is
// confirmed, `complete_local_unlock`. True: unlocked; false: the prompt ended without confirmation and without an
// error to show (cancelled, or no biometry on this device); an error from the prompt or the unlock otherwise.
ui::Task<quorvane_core::Result<bool>> unlock_with_biometrics(ui::App& app, quorvane_core::Uuid account_id,
                                                             std::string label);

}  // namespace quorvane::services::session
