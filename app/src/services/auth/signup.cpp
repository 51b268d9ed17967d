/*
 * Creates an account in two round trips and asks a server how it takes new accounts. `signup`
 * passes the form's values to `run_signup`, which derives the account key, seals a new vault key
 * and the vault's name, and then exchanges the OPAQUE messages over "auth/register/start" and
 * "auth/register/finish". The state id in the first reply ties the second request to it. The first
 * step that fails ends the flow, and its error travels up through `Result` to `signup`, which logs
 * it and returns it.
 */
#include "quorvane/services/auth/signup.hpp"

#include "quorvane/services/auth/flow_support.hpp"
#include "quorvane/services/auth/identifier.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/crypto/opaque/opaque_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auth::signup {

namespace opaque = quorvane_core::crypto::opaque;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;
using quorvane_core::SecureBytes;
using signin::CryptoParams;
using signin::LoginSuccess;

namespace {

// A refusal of the registration as the screen says it; none for any other failure.
std::optional<std::string_view> refusal_text(const http::ServerErrorReply& reply) {
    // Status and code must both fit. A 403 without a code, or with one not listed here, yields
    // nothing, and the caller then reports the general HTTP error with the reply's body.
    if (reply.status != 403 || !reply.code) return std::nullopt;
    if (*reply.code == "registration_closed") return kRegistrationClosed;
    if (*reply.code == "invite_required") return kInviteRequired;
    if (*reply.code == "invite_invalid") return kInviteInvalid;
    return std::nullopt;
}

// POST "auth/register/start": the reply, or the refusal's text, or the usual error.
ui::Task<Result<RegisterStartResponse>> start_registration(signin::HttpClientPtr client, RegisterStartRequest request) {
    auto posting = http::post_server_json(std::move(client), "auth/register/start", std::move(request));
    auto sent = co_await std::move(posting);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    // Only a 403 can carry a refusal code, so its body is read as an error reply here. Any other
    // status goes on to the JSON reader at the end.
    if (sent->status() == 403) {
        auto reading = std::move(*sent).error_response();
        auto reply = co_await std::move(reading);
        if (!reply) co_return std::unexpected(std::move(reply.error()));
        if (auto text = refusal_text(*reply)) co_return fail(std::string(*text));
        co_return std::unexpected(http::http_error(reply->status, "auth/register/start", reply->body));
    }
    auto reading = std::move(*sent).json<RegisterStartResponse>();
    co_return co_await std::move(reading);
}

// Key derivation, sealing and the device description come before the first registration request,
// so a failure in them leaves no registration begun on the server. The values are owned by the
// coroutine because they are used across waits; `background` is a reference and must outlive the
// task.
ui::Task<Result<LoginSuccess>> run_signup(std::string username, std::string email, SecureBytes password,
                                          std::string invite_code, signin::HttpClientPtr client,
                                          ui::BackgroundExecutor& background) {
    namespace crypto = quorvane_core::crypto;
    // The derivation gets a clone because the password is needed twice more: to start the OPAQUE
    // registration and to finish it.
    auto deriving = detail::new_account_key(client, password.clone(), background);
    auto derived = co_await std::move(deriving);
    if (!derived) co_return std::unexpected(std::move(derived.error()));
    CryptoParams crypto_params = std::move(*derived);

    // The vault key is random, not derived from the password. It is wrapped under the account key
    // and itself seals the vault name, so reading the name takes the account key first, then the
    // vault key.
    const SecureBytes vault_key = SecureBytes::random(crypto::kKeyLength);
    auto wrapped_vault_key = crypto::encrypt_protected_bytes(crypto_params.enc_key.span(),
                                                             shared::crypto::kAccountVaultKeyLabel, vault_key.span());
    if (!wrapped_vault_key) co_return std::unexpected(std::move(wrapped_vault_key.error()));

    auto describe = detail::current_device_info_job(background);
    auto device = co_await std::move(describe);
    if (!device) co_return std::unexpected(std::move(device.error()));

    // `start` holds two halves of one exchange: the request goes to the server, while the state
    // stays here and must be the one used to finish with that server's response.
    auto start = opaque::start_registration(password.span());
    if (!start) co_return failf("opaque registration start failed: {}", start.error().chain_text());

    auto vault_name = crypto::encrypt_protected_bytes(vault_key.span(), shared::crypto::kVaultNameLabel,
                                                      quorvane_core::as_bytes(kPersonalVaultName));
    if (!vault_name) co_return std::unexpected(std::move(vault_name.error()));

    // The values are positional and must follow the field order of `RegisterStartRequest`. The
    // salt is copied, not moved, because `crypto_params` is returned whole at the end.
    RegisterStartRequest request{std::string(quorvane_core::trim(username)),
                                 normalize_identifier(email),
                                 crypto_params.kdf.salt,
                                 std::move(*wrapped_vault_key),
                                 std::move(*vault_name),
                                 start->request,
                                 std::move(*device),
                                 std::nullopt};
    // " ABC " is sent as "ABC"; a code of blanks only leaves the field as `nullopt`.
    const std::string_view invite = quorvane_core::trim(invite_code);
    if (!invite.empty()) request.invite_code = std::string(invite);
    auto registering = start_registration(client, std::move(request));
    auto started = co_await std::move(registering);
    if (!started) co_return std::unexpected(std::move(started.error()));

    // Last use of the password and the OPAQUE state, so both are handed over. The label begins the
    // error texts, as in "opaque registration finish failed: ...".
    auto finishing = detail::finish_registration_step(std::move(start->state), std::move(password),
                                                      std::move(started->opaque_registration_response),
                                                      "opaque registration", background);
    auto record = co_await std::move(finishing);
    if (!record) co_return std::unexpected(std::move(record.error()));

    RegisterFinishRequest finish_request{started->registration_state_id, std::move(*record)};
    auto completing =
        detail::post_reply<LoginSuccessResponse>(client, "auth/register/finish", std::move(finish_request));
    auto success = co_await std::move(completing);
    if (!success) co_return std::unexpected(std::move(success.error()));
    co_return LoginSuccess{std::move(*success), std::move(crypto_params)};
}

}  // namespace

ui::Task<Result<LoginSuccess>> signup(SignupFormValues values, signin::HttpClientPtr client,
                                      ui::BackgroundExecutor& background) {
    // The flow has no use for the second copy, so it is emptied before the network and derivation
    // steps are waited for.
    values.confirm_password.clear();
    auto run = run_signup(std::move(values.username), std::move(values.email), std::move(values.password),
                          std::move(values.invite_code), std::move(client), background);
    auto result = co_await std::move(run);
    if (!result) QLOG_INFO("quorvane::services::auth::signup", "sign-up failed: {:#}", result.error());
    co_return result;
}

ui::Task<Result<RegistrationMode>> registration_mode(signin::HttpClientPtr client) {
    auto asking = http::get_server_json(std::move(client), "server-info");
    auto sent = co_await std::move(asking);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    // Must be tested before the body is read as `ServerInfo`: a server without the route has no
    // such body to give.
    if (sent->status() == 404) co_return RegistrationMode::Open;
    auto reading = std::move(*sent).json<ServerInfo>();
    auto info = co_await std::move(reading);
    if (!info) co_return std::unexpected(std::move(info.error()));
    // The match is exact. "Open" with a capital is an error, not an open server.
    if (info->registration == "open") co_return RegistrationMode::Open;
    if (info->registration == "closed") co_return RegistrationMode::Closed;
    if (info->registration == "invite") co_return RegistrationMode::Invite;
    co_return failf("unknown registration mode: {}", info->registration);
}

}  // namespace quorvane::services::auth::signup
