#pragma once
// Sign-up: creates an account from the sign-up screen's values. The server's key-derivation costs are fetched; the
// salt, the account encryption key, the sealed unlock verifier, the vault key and the sealed personal vault name are
// made on the device; the password is registered by OPAQUE (it never leaves the device); the result is the server's
// login success with the key material to store.
//
// Stores nothing (apart from the device fingerprint and signing key `current_device_info` makes on first use); the
// screen hands the result to `handle_login_success`. A UI task whose memory-hard steps run as background jobs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/services/auth/signin.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::services::auth::signup {

struct SignupFormValues {
    std::string username;
    std::string email;
    // The password's UTF-8 bytes as typed, in wiped buffers from the form to the key derivation.
    quorvane_core::SecureBytes password;
    // Checked by the screen's form; the flow does not look at it.
    quorvane_core::SecureBytes confirm_password;
    // Sent (trimmed) when not blank: what a server that takes new accounts by invitation asks for.
    std::string invite_code;
};

// How a server takes new accounts.
enum class RegistrationMode : std::uint8_t { Open, Closed, Invite };

// The sign-up screen's texts for a server's refusals (HTTP 403 with the code "registration_closed",
// "invite_required" or "invite_invalid"), and for what "server-info" announces.
inline constexpr std::string_view kRegistrationClosed = "This server does not take new accounts.";
inline constexpr std::string_view kInviteRequired =
    "This server takes new accounts by invitation: enter your invite code.";
inline constexpr std::string_view kInviteInvalid = "This invite code is not valid.";

// GET "server-info" ({"registration": "open" | "closed" | "invite"}); a server without that route (404) is open.
// Errors: the request's and the reader's, and "unknown registration mode: {}".
ui::Task<quorvane_core::Result<RegistrationMode>> registration_mode(signin::HttpClientPtr client);

inline constexpr std::string_view kPersonalVaultName = "Personal";

// Errors: the HTTP client's and the reply reader's unchanged, but for a registration refused by the server (the
// texts above); key derivation, sealing and device description errors
// unchanged; "opaque registration start failed: {}", "opaque registration response invalid: {}" and
// "opaque registration finish failed: {}" with the OPAQUE error.
ui::Task<quorvane_core::Result<signin::LoginSuccess>> signup(SignupFormValues values, signin::HttpClientPtr client,
                                                             ui::BackgroundExecutor& background);

}  // namespace quorvane::services::auth::signup
