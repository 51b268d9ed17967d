#pragma once
// What follows a completed sign-up, sign-in or TOTP step: the account, its keys and its vault are stored on this
// device and the account becomes the live session.

#include <optional>

#include "quorvane/services/auth/signin.hpp"
#include "quorvane/shared/http_client/server_address.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace ui {
class App;
}

namespace quorvane::services::session {

inline constexpr std::string_view kNoDeviceSigningKey = "No device signing key found";

// Needs the device signing key ("No device signing key found"). In one database transaction: upserts the account's
// row (profile from the reply, its creation time only on the first sign-in here; key derivation parameters and
// verifier from the flow; "unlockable"; last used now), opens the vault key the reply carries with the account key and
// seals it again for this device, upserts the vault's row, records the active vault and the active account, and
// stores the account key in the key chain. After the commit: stores the device token and its issue time, makes the
// account live (routing to the syncing screen while its vault has no items) and starts the avatar download. Any
// failing step is the result; see the implementation for what each leaves stored. UI thread.
//
// `server`: the server the sign-in or sign-up went to, recorded as the account's (every request of the account goes
// there from now on); none for the build's default.
quorvane_core::Result<void> handle_login_success(
    ui::App& app, const auth::LoginSuccessResponse& response, const auth::signin::CryptoParams& crypto_params,
    const std::optional<shared::http_client::ServerChoice>& server = std::nullopt);

// The server recorded for the account by `handle_login_success`: none for the build's default (also for an account
// recorded before servers could be chosen). A failed read is the error.
quorvane_core::Result<std::optional<shared::http_client::ServerChoice>> recorded_account_server(
    ui::App& app, const quorvane_core::Uuid& account_id);

}  // namespace quorvane::services::session
