#pragma once
// The JSON messages of the account server's authentication API: key-derivation parameters, OPAQUE registration
// (sign-up and password reset), OPAQUE login with its TOTP step, and the login success every completed sign-up,
// sign-in and TOTP step ends in.
//
// Requests are written compactly with their members in declaration order; replies are read by the strict rules of
// the JSON layer (unknown members ignored, a repeated or missing required member rejected, optional members absent or
// null). Byte strings are arrays of numbers; fixed-size ones are read only at their exact length.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::services::auth {

namespace json = quorvane_core::json;
using quorvane_core::UtcDateTime;
using quorvane_core::Uuid;
using Bytes = std::vector<std::uint8_t>;

// "auth/params": the server's Argon2id costs for a new account key (sign-up and password reset).
struct RegistrationKdfParams {
    std::uint32_t memory = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;

    static constexpr auto json_record() {
        return json::record("RegistrationKdfParams", json::field("memory", &RegistrationKdfParams::memory),
                            json::field("iterations", &RegistrationKdfParams::iterations),
                            json::field("parallelism", &RegistrationKdfParams::parallelism));
    }
};

// "auth/params/" + identifier: the account's salt and costs.
struct LoginKdfParams {
    std::array<std::uint8_t, 32> salt{};
    std::uint32_t memory = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;

    static constexpr auto json_record() {
        return json::record("LoginKdfParams", json::field("salt", &LoginKdfParams::salt),
                            json::field("memory", &LoginKdfParams::memory),
                            json::field("iterations", &LoginKdfParams::iterations),
                            json::field("parallelism", &LoginKdfParams::parallelism));
    }
};

// The device that registers or signs in.
struct DeviceInfo {
    std::array<std::uint8_t, 16> fingerprint{};
    std::string os;
    std::string name;
    std::string version;
    std::string signing_public_key;  // the 65-byte uncompressed P-256 point, standard base64 with padding

    static constexpr auto json_record() {
        return json::record("DeviceInfo", json::field("fingerprint", &DeviceInfo::fingerprint),
                            json::field("os", &DeviceInfo::os), json::field("name", &DeviceInfo::name),
                            json::field("version", &DeviceInfo::version),
                            json::field("signing_public_key", &DeviceInfo::signing_public_key));
    }
};

struct RegisterStartRequest {
    std::string username;
    std::string email;
    Bytes kdf_salt;
    Bytes wrapped_vault_key;
    Bytes encrypted_personal_vault_name;
    Bytes opaque_registration_request;
    DeviceInfo device;
    // For a server whose registration is by invitation; left out of the request when none.
    std::optional<std::string> invite_code;

    static constexpr auto json_record() {
        return json::record(
            "RegisterStartRequest", json::field("username", &RegisterStartRequest::username),
            json::field("email", &RegisterStartRequest::email),
            json::field("kdf_salt", &RegisterStartRequest::kdf_salt),
            json::field("wrapped_vault_key", &RegisterStartRequest::wrapped_vault_key),
            json::field("encrypted_personal_vault_name", &RegisterStartRequest::encrypted_personal_vault_name),
            json::field("opaque_registration_request", &RegisterStartRequest::opaque_registration_request),
            json::field("device", &RegisterStartRequest::device),
            json::field("invite_code", &RegisterStartRequest::invite_code).omit_when_none());
    }
};

// GET "server-info": how the server takes new accounts.
struct ServerInfo {
    std::string registration;

    static constexpr auto json_record() {
        return json::record("ServerInfo", json::field("registration", &ServerInfo::registration));
    }
};

struct RegisterStartResponse {
    std::string registration_state_id;
    Bytes opaque_registration_response;

    static constexpr auto json_record() {
        return json::record(
            "RegisterStartResponse",
            json::field("registration_state_id", &RegisterStartResponse::registration_state_id),
            json::field("opaque_registration_response", &RegisterStartResponse::opaque_registration_response));
    }
};

struct RegisterFinishRequest {
    std::string registration_state_id;
    Bytes opaque_registration_upload;

    static constexpr auto json_record() {
        return json::record(
            "RegisterFinishRequest",
            json::field("registration_state_id", &RegisterFinishRequest::registration_state_id),
            json::field("opaque_registration_upload", &RegisterFinishRequest::opaque_registration_upload));
    }
};

struct ResetStartRequest {
    std::string token;
    Bytes opaque_registration_request;

    static constexpr auto json_record() {
        return json::record(
            "ResetStartRequest", json::field("token", &ResetStartRequest::token),
            json::field("opaque_registration_request", &ResetStartRequest::opaque_registration_request));
    }
};

struct ResetStartResponse {
    std::string reset_state_id;
    Bytes opaque_registration_response;

    static constexpr auto json_record() {
        return json::record(
            "ResetStartResponse", json::field("reset_state_id", &ResetStartResponse::reset_state_id),
            json::field("opaque_registration_response", &ResetStartResponse::opaque_registration_response));
    }
};

struct ResetFinishRequest {
    std::string reset_state_id;
    Bytes kdf_salt;
    Bytes wrapped_vault_key;
    Bytes opaque_registration_upload;

    static constexpr auto json_record() {
        return json::record("ResetFinishRequest", json::field("reset_state_id", &ResetFinishRequest::reset_state_id),
                            json::field("kdf_salt", &ResetFinishRequest::kdf_salt),
                            json::field("wrapped_vault_key", &ResetFinishRequest::wrapped_vault_key),
                            json::field("opaque_registration_upload", &ResetFinishRequest::opaque_registration_upload));
    }
};

struct LoginStartRequest {
    std::string identifier;
    DeviceInfo device;
    Bytes opaque_credential_request;

    static constexpr auto json_record() {
        return json::record("LoginStartRequest", json::field("identifier", &LoginStartRequest::identifier),
                            json::field("device", &LoginStartRequest::device),
                            json::field("opaque_credential_request", &LoginStartRequest::opaque_credential_request));
    }
};

struct LoginInitResponse {
    std::string login_state_id;
    Bytes opaque_credential_response;

    static constexpr auto json_record() {
        return json::record("LoginInitResponse", json::field("login_state_id", &LoginInitResponse::login_state_id),
                            json::field("opaque_credential_response", &LoginInitResponse::opaque_credential_response));
    }
};

struct LoginFinishRequest {
    std::string login_state_id;
    Bytes opaque_credential_finalization;

    static constexpr auto json_record() {
        return json::record(
            "LoginFinishRequest", json::field("login_state_id", &LoginFinishRequest::login_state_id),
            json::field("opaque_credential_finalization", &LoginFinishRequest::opaque_credential_finalization));
    }
};

struct TotpLoginRequest {
    std::string mfa_state_id;
    std::string code;

    static constexpr auto json_record() {
        return json::record("TotpLoginRequest", json::field("mfa_state_id", &TotpLoginRequest::mfa_state_id),
                            json::field("code", &TotpLoginRequest::code));
    }
};

// The account's personal vault as a login success carries it: the name sealed under the vault key, the vault key
// sealed under the account encryption key.
struct LoginSuccessVault {
    Uuid id;
    Bytes name;
    Bytes key;

    static constexpr auto json_record() {
        return json::record("LoginSuccessVault", json::field("id", &LoginSuccessVault::id),
                            json::field("name", &LoginSuccessVault::name), json::field("key", &LoginSuccessVault::key));
    }
};

struct LoginSuccessResponse {
    Uuid user_id;
    std::string username;
    std::string avatar_color;
    std::optional<std::string> avatar_url;
    UtcDateTime created_at;
    std::array<std::uint8_t, 32> device_token{};
    LoginSuccessVault vault;

    static constexpr auto json_record() {
        return json::record("LoginSuccessResponse", json::field("user_id", &LoginSuccessResponse::user_id),
                            json::field("username", &LoginSuccessResponse::username),
                            json::field("avatar_color", &LoginSuccessResponse::avatar_color),
                            json::field("avatar_url", &LoginSuccessResponse::avatar_url),
                            json::field("created_at", &LoginSuccessResponse::created_at),
                            json::field("device_token", &LoginSuccessResponse::device_token),
                            json::field("vault", &LoginSuccessResponse::vault));
    }
};

}  // namespace quorvane::services::auth
