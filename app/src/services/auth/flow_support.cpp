/*
 * Turns a password into an account key with its sealed verifier, and performs the client's closing
 * steps of OPAQUE registration and login. The costly work runs on the background executor in
 * lambdas that own their captures, while the coroutines await the result, pass on an error or
 * continue. A new account key goes through one chain: fetch the costs, check them, add a salt,
 * derive, seal. Passwords are moved from stage to stage, so a caller that needs one again must
 * keep its own copy.
 */
#include "quorvane/services/auth/flow_support.hpp"

#include "quorvane/services/auth/opaque_suite.hpp"
#include "quorvane/services/session/device_info.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::auth::detail {

namespace opaque = quorvane_core::crypto::opaque;

namespace {

ui::Future<Result<SecureBytes>> derive_enc_key_job(ui::BackgroundExecutor& background, SecureBytes password,
                                                   quorvane_core::crypto::KdfParams kdf) {
    // `mutable` lets the job move `kdf` onward, since captures are const otherwise. The password
    // is only lent as a span, which stays valid because the closure owns the bytes.
    return background.spawn([password = std::move(password), kdf = std::move(kdf)]() mutable {
        return quorvane_core::crypto::derive_enc_key(password.span(), std::move(kdf));
    });
}

ui::Future<Result<opaque::RegistrationFinish>> finish_registration_job(ui::BackgroundExecutor& background,
                                                                       opaque::ClientRegistrationState state,
                                                                       SecureBytes password,
                                                                       opaque::RegistrationResponse response) {
    return background.spawn([state = std::move(state), password = std::move(password), response] {
        return opaque::finish_registration(state, password.span(), response, OpaqueCipherSuite::configuration());
    });
}

}  // namespace

Result<void> accept_kdf_costs(std::uint32_t memory, std::uint32_t iterations, std::uint32_t parallelism) {
    // Filled by position with three numbers of one type, so a swapped pair would compile
    // unnoticed.
    return quorvane_core::crypto::check_kdf_costs({memory, iterations, parallelism});
}

Result<quorvane_core::crypto::KdfParams> fresh_kdf_params(const RegistrationKdfParams& costs) {
    if (auto accepted = accept_kdf_costs(costs.memory, costs.iterations, costs.parallelism); !accepted) {
        return std::unexpected(std::move(accepted.error()));
    }
    std::vector<std::uint8_t> salt(quorvane_core::crypto::kKeyLength);
    quorvane_core::fill_secure_random(salt);
    return quorvane_core::crypto::KdfParams{std::move(salt), costs.memory, costs.iterations, costs.parallelism};
}

// The coroutine keeps only a reference to `background`, so the executor must outlive the task.
ui::Task<Result<signin::CryptoParams>> derive_crypto_params(SecureBytes password, quorvane_core::crypto::KdfParams kdf,
                                                            ui::BackgroundExecutor& background) {
    signin::CryptoParams params;
    // Copied because the next statement moves `kdf` into the job. The salt and costs have to stay
    // with the result: the same password gives the same key again only with them.
    params.kdf = kdf;
    auto derivation = derive_enc_key_job(background, std::move(password), std::move(kdf));
    auto enc_key = co_await std::move(derivation);
    if (!enc_key) co_return std::unexpected(std::move(enc_key.error()));
    params.enc_key = std::move(*enc_key);
    const std::string_view verifier = shared::crypto::kUnlockVerifierText;
    // Seals a fixed, known text, so that a key derived later can be checked by opening the blob.
    auto sealed = quorvane_core::crypto::encrypt_protected_bytes(
        params.enc_key.span(), shared::crypto::kUnlockVerificationLabel, quorvane_core::as_bytes(verifier));
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    params.verification_blob = std::move(*sealed);
    co_return params;
}

ui::Task<Result<signin::CryptoParams>> new_account_key(HttpClientPtr client, SecureBytes password,
                                                       ui::BackgroundExecutor& background) {
    auto fetch = get_reply<RegistrationKdfParams>(std::move(client), "auth/params");
    auto params = co_await std::move(fetch);
    if (!params) co_return std::unexpected(std::move(params.error()));
    auto kdf = fresh_kdf_params(*params);
    if (!kdf) co_return std::unexpected(std::move(kdf.error()));
    auto deriving = derive_crypto_params(std::move(password), std::move(*kdf), background);
    co_return co_await std::move(deriving);
}

ui::Task<Result<std::vector<std::uint8_t>>> finish_registration_step(opaque::ClientRegistrationState state,
                                                                     SecureBytes password,
                                                                     std::vector<std::uint8_t> registration_response,
                                                                     std::string_view flow,
                                                                     ui::BackgroundExecutor& background) {
    // Copied before the suspension below, because the coroutine holds only a view; the text behind
    // `flow` must still exist when the body starts.
    const std::string name(flow);
    // A malformed response ends the step here, before the password is handed to a job.
    auto response = opaque::decode_registration_response(registration_response);
    if (!response) co_return quorvane_core::failf("{} response invalid: {}", name, response.error().chain_text());
    auto finishing = finish_registration_job(background, std::move(state), std::move(password), *response);
    auto finish = co_await std::move(finishing);
    if (!finish) co_return quorvane_core::failf("{} finish failed: {}", name, finish.error().chain_text());
    co_return std::move(finish->record);
}

ui::Future<Result<DeviceInfo>> current_device_info_job(ui::BackgroundExecutor& background) {
    return background.spawn([] { return session::current_device_info(); });
}

ui::Future<Result<opaque::LoginFinish>> finish_login_job(ui::BackgroundExecutor& background,
                                                         opaque::ClientLoginState state, SecureBytes password,
                                                         std::vector<std::uint8_t> credential_response) {
    return background.spawn(
        [state = std::move(state), password = std::move(password), response = std::move(credential_response)] {
            // The configuration must be the one `finish_registration_job` uses, or a record made
            // at registration would not match at login.
            return opaque::finish_login(state, password.span(), response, OpaqueCipherSuite::configuration());
        });
}

Error replace_in_error(const Error& error, std::string_view text, std::string_view replacement) {
    auto replaced = [&](std::string message) {
        // An empty `text` is found at every position, so the loop below would never end.
        if (text.empty()) return message;
        // The search resumes behind the inserted text, so a replacement containing `text` is not
        // replaced again: "a" to "aa" in "bab" gives "baab" and continues at index 3.
        for (std::size_t at = message.find(text); at != std::string::npos;
             at = message.find(text, at + replacement.size())) {
            message.replace(at, text.size(), replacement);
        }
        return message;
    };
    const std::vector<std::string> chain = error.chain();
    Error rebuilt(replaced(chain.back()));
    // `context` wraps an error from outside, so the chain is rebuilt from its last message, the
    // root cause, forwards: for {"sign in", "request", "timeout"} it starts with "timeout", then
    // adds "request" and "sign in". The chain must hold at least one message.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) rebuilt = std::move(rebuilt).context(replaced(*it));
    return rebuilt;
}

}  // namespace quorvane::services::auth::detail
