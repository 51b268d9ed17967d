/*
 * Signs a user in with OPAQUE, ending in either a login success or a request for a TOTP code. The
 * normalised identifier fetches the salt and costs from which the account's crypto parameters are
 * derived, and the password then goes through the login start and finish requests. The finish
 * reply picks the outcome. When a code is required, the derived parameters are returned with the
 * state id, and the caller must pass both to the TOTP call, which has no password to derive them
 * from again.
 */
#include "quorvane/services/auth/signin.hpp"

#include <nlohmann/json.hpp>

#include "quorvane/services/auth/flow_support.hpp"
#include "quorvane/services/auth/identifier.hpp"
#include "quorvane_core/crypto/opaque/opaque_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auth::signin {

namespace opaque = quorvane_core::crypto::opaque;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::SecureBytes;

namespace {

// The reply has no tag naming its kind, so each shape is tried in turn. The TOTP shape goes first,
// so a body that fits both is read as a TOTP step. Repeated members are kept by the parser, which
// leaves the record reader to judge them.
Result<LoginResponse> parse_login_response(std::string_view body) {
    auto value = json::parse(body, json::Duplicates::keep);
    if (!value) return fail(value.error());
    if (auto totp = json::from_value<LoginResponse::TotpRequired>(*value)) return LoginResponse{std::move(*totp)};
    if (auto success = json::from_value<LoginSuccessResponse>(*value)) return LoginResponse{std::move(*success)};
    return fail("data did not match any variant of untagged enum LoginResponse");
}

// Reads the body itself, since the reply may have either of two shapes. The body is kept until the
// end because a parse error is reported together with it.
ui::Task<Result<LoginResponse>> post_login_finish(HttpClientPtr client, LoginFinishRequest request) {
    auto posting = http::post_server_json(std::move(client), "auth/login/finish", std::move(request));
    auto sent = co_await std::move(posting);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    auto reading = http::read_body(std::move(*sent));
    auto body = co_await std::move(reading);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto response = parse_login_response(quorvane_core::as_text(*body));
    if (!response) co_return std::unexpected(http::json_parse_error(response.error(), *body));
    co_return std::move(*response);
}

// The steps after the identifier is normalised.
ui::Task<Result<SigninOutcome>> run_signin(std::string identifier, SecureBytes password, HttpClientPtr client,
                                           ui::BackgroundExecutor& background) {
    auto fetch = detail::get_reply<LoginKdfParams>(client, login_params_path(identifier));
    auto params = co_await std::move(fetch);
    if (!params) co_return std::unexpected(std::move(params.error()));
    // The costs come from the server, so they are checked before any derivation runs with them.
    if (auto accepted = detail::accept_kdf_costs(params->memory, params->iterations, params->parallelism); !accepted) {
        co_return std::unexpected(std::move(accepted.error()));
    }

    quorvane_core::crypto::KdfParams kdf{
        {params->salt.begin(), params->salt.end()}, params->memory, params->iterations, params->parallelism};
    auto deriving = detail::derive_crypto_params(password.clone(), std::move(kdf), background);
    auto derived = co_await std::move(deriving);
    if (!derived) co_return std::unexpected(std::move(derived.error()));
    CryptoParams crypto = std::move(*derived);

    auto describe = detail::current_device_info_job(background);
    auto device = co_await std::move(describe);
    if (!device) co_return std::unexpected(std::move(device.error()));

    auto start = opaque::start_login(password.span());
    if (!start) co_return fail(std::string(kInvalidCredentials));
    // Carries the same normalised identifier as the parameters path, so both requests name one
    // account.
    LoginStartRequest start_request{identifier, std::move(*device), start->request};
    auto starting = detail::post_reply<LoginInitResponse>(client, "auth/login/start", std::move(start_request));
    auto init = co_await std::move(starting);
    if (!init) co_return std::unexpected(std::move(init.error()));

    auto finishing_login = detail::finish_login_job(background, std::move(start->state), std::move(password),
                                                    std::move(init->opaque_credential_response));
    auto finish = co_await std::move(finishing_login);
    // A wrong password shows up here, on the client, and the finish request is then not sent. The
    // caller gets the general credentials message; the detailed cause goes only to the debug log.
    if (!finish) {
        QLOG_DEBUG("quorvane::services::auth::signin", "OPAQUE login finish failed: {}", finish.error());
        co_return fail(std::string(kInvalidCredentials));
    }

    auto finishing = post_login_finish(client, LoginFinishRequest{init->login_state_id, finish->finalization});
    auto reply = co_await std::move(finishing);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    // The parser builds only two alternatives, so when this one is absent, the `std::get` below
    // finds a login success.
    if (auto* totp = std::get_if<LoginResponse::TotpRequired>(&reply->value)) {
        co_return SigninOutcome{SigninOutcome::TotpRequired{std::move(totp->mfa_state_id), std::move(crypto)}};
    }
    co_return SigninOutcome{LoginSuccess{std::move(std::get<LoginSuccessResponse>(reply->value)), std::move(crypto)}};
}

}  // namespace

// Gives callers that already hold a body the same parser the finish step uses.
Result<LoginResponse> read_login_response(std::string_view body) { return parse_login_response(body); }

ui::Task<Result<SigninOutcome>> signin(std::string identifier, SecureBytes password, HttpClientPtr client,
                                       ui::BackgroundExecutor& background) {
    // Kept for the whole call: the error path rebuilds the parameters path from it, and the
    // replacement works only if that text equals the one requested.
    const std::string normalized = normalize_identifier(identifier);

    auto run = run_signin(normalized, std::move(password), std::move(client), background);
    auto outcome = co_await std::move(run);
    if (!outcome) {
        // The parameters path carries the identifier; errors that name the request's URL must not.
        Error error =
            detail::replace_in_error(outcome.error(), login_params_path(normalized), "auth/params/<identifier>");
        // Logged after the replacement, so the log line and the returned error carry the same
        // text.
        QLOG_INFO("quorvane::services::auth::signin", "sign-in failed: {:#}", error);
        co_return std::unexpected(std::move(error));
    }
    co_return outcome;
}

// The crypto parameters are not used here, only passed through into the success. A failed call
// does not hand them back, so a caller that wants to try another code must keep its own copy.
ui::Task<Result<LoginSuccess>> complete_totp_login(std::string mfa_state_id, std::string code,
                                                   CryptoParams crypto_params, HttpClientPtr client) {
    // Spaces around the code are dropped, so " 123456 " is sent as "123456".
    TotpLoginRequest request{std::move(mfa_state_id), std::string(quorvane_core::trim(code))};
    auto sending = detail::post_reply<LoginSuccessResponse>(std::move(client), "auth/login/totp", std::move(request));
    auto reply = co_await std::move(sending);
    if (!reply) {
        QLOG_INFO("quorvane::services::auth::signin", "TOTP step failed: {:#}", reply.error());
        co_return std::unexpected(std::move(reply.error()));
    }
    co_return LoginSuccess{std::move(*reply), std::move(crypto_params)};
}

}  // namespace quorvane::services::auth::signin
