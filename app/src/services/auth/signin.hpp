#pragma once
// Sign-in: the identifier and password typed on the sign-in screen become a completed login or a request for a
// TOTP code. The password never leaves the device: the account's key-derivation parameters are fetched, the account
// encryption key is derived and the unlock verifier sealed locally, and an OPAQUE login proves the password to the
// server.
//
// `signin` and `complete_totp_login` store nothing and touch no application state; the screen hands a completed
// login to `handle_login_success`. They are UI tasks whose memory-hard steps (the account key and the OPAQUE key
// stretching) and the device description run as background jobs, so the UI thread never waits on them. Dropping the
// task abandons the request in flight; the OPAQUE state, the blind and the derived keys are wiped when released.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane/services/auth/messages.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::services::auth::signin {

using quorvane_core::Result;
using HttpClientPtr = std::shared_ptr<quorvane::shared::http_client::HttpClient>;

// Every client-side failure of an OPAQUE login reads exactly this, with no cause attached.
inline constexpr std::string_view kInvalidCredentials = "Invalid credentials";

// The key material a sign-up, sign-in or password reset derived on the device.
struct CryptoParams {
    quorvane_core::crypto::KdfParams kdf;
    // The unlock verifier sealed under `enc_key` (label "unlock_verification"): 50 bytes.
    std::vector<std::uint8_t> verification_blob;
    // The 32-byte account encryption key.
    quorvane_core::SecureBytes enc_key;
};

// A completed login with the key material of the same flow.
struct LoginSuccess {
    LoginSuccessResponse response;
    CryptoParams crypto_params;
};

// The reply of "auth/login/finish": tried first as a second-factor request (an object with a text "mfa_state_id";
// anything else in it is ignored), then as a login success.
struct LoginResponse {
    struct TotpRequired {
        std::string mfa_state_id;
        static constexpr auto json_record() {
            return json::record("TotpRequired", json::field("mfa_state_id", &TotpRequired::mfa_state_id));
        }
    };
    std::variant<TotpRequired, LoginSuccessResponse> value;
};

// Reads a login-finish reply body; neither form: "data did not match any variant of untagged enum LoginResponse".
Result<LoginResponse> read_login_response(std::string_view body);

struct SigninOutcome {
    struct TotpRequired {
        std::string mfa_state_id;
        CryptoParams crypto_params;
    };
    std::variant<LoginSuccess, TotpRequired> value;
};

// Runs the sign-in with the password's UTF-8 bytes as typed. Errors: the HTTP client's (unreachable, failed status,
// unreadable reply) unchanged, the key derivation's and the device description's unchanged, and "Invalid credentials"
// for every OPAQUE failure on the client, which is detected before "auth/login/finish" is sent. Error texts never carry
// the identifier or password.
ui::Task<Result<SigninOutcome>> signin(std::string identifier, quorvane_core::SecureBytes password,
                                       HttpClientPtr client, ui::BackgroundExecutor& background);

// The TOTP step: sends the code (trimmed of white space) with the second-factor state and yields the login success
// with the key material of the first step.
ui::Task<Result<LoginSuccess>> complete_totp_login(std::string mfa_state_id, std::string code,
                                                   CryptoParams crypto_params, HttpClientPtr client);

}  // namespace quorvane::services::auth::signin
