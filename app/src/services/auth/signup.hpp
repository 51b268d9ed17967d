#pragma once
// Sign-up: creates an account from the sign-up screen's values. The server's key-derivation costs are fetched; the
// salt, the account encryption key, the sealed unlock verifier, the vault key and the sealed personal vault name are
// made on the device; the password is registered by OPAQUE (it never leaves the device); the result is the server's
// login success with the key material to store.
//
// Stores nothing (apart from the device fingerprint and signing key `current_device_info` makes on first use); the
// screen hands the result to `handle_login_success`. A UI task whose memory-hard steps run as background jobs.

#include <memory>
#include <string>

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
};

inline constexpr std::string_view kPersonalVaultName = "Personal";

// Errors: the HTTP client's and the reply reader's unchanged; key derivation, sealing and device description errors
// unchanged; "opaque registration start failed: {}", "opaque registration response invalid: {}" and
// "opaque registration finish failed: {}" with the OPAQUE error.
ui::Task<quorvane_core::Result<signin::LoginSuccess>> signup(SignupFormValues values, signin::HttpClientPtr client,
                                                             ui::BackgroundExecutor& background);

}  // namespace quorvane::services::auth::signup
