#pragma once
// What follows a completed sign-up, sign-in or TOTP step: the account, its keys and its vault are stored on this
// device and the account becomes the live session.

#include "quorvane/services/auth/signin.hpp"
#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

inline constexpr std::string_view kNoDeviceSigningKey = "No device signing key found";

// Needs the device signing key. In one database transaction: upserts the account's row (profile from the reply, key
// derivation parameters and verifier from the flow, "unlockable", last used now), opens the vault key the reply
// carries with the account encryption key and seals it again for this device, upserts the vault's row, records the
// active vault and the active account, and stores the account encryption key in the key chain. After the commit:
// stores the device token and its issue time, and binds the account as the live session. UI thread.
quorvane_core::Result<void> handle_login_success(ui::App& app, auth::LoginSuccessResponse response,
                                                 auth::signin::CryptoParams crypto_params);

}  // namespace quorvane::services::session
