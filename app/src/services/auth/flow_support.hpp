#pragma once
// What the sign-up, sign-in and password-reset flows share: one request with its reply read as a message, the
// background jobs, the sealed unlock verifier, and the identifier kept out of error texts.
//
// The flows make each awaited task or future in a statement of its own and then await it by name: no temporary of
// class type then lives across a suspension (GCC 12 mishandles such temporaries in a co_await expression).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/auth/messages.hpp"
#include "quorvane/services/auth/signin.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/crypto/kdf_costs.hpp"
#include "quorvane_core/crypto/opaque/opaque_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::services::auth::detail {

using quorvane_core::Error;
using quorvane_core::Result;
using quorvane_core::SecureBytes;
using HttpClientPtr = std::shared_ptr<quorvane::shared::http_client::HttpClient>;

// GET `path` and read a successful reply as Reply; the error of the request, the status or the reader otherwise.
template <class Reply>
ui::Task<Result<Reply>> get_reply(HttpClientPtr client, std::string path) {
    auto request = http::get_server_json(std::move(client), std::move(path));
    auto sent = co_await std::move(request);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    auto reading = std::move(*sent).template json<Reply>();
    co_return co_await std::move(reading);
}

// POST `request` to `path` and read a successful reply as Reply.
template <class Reply, class Request>
ui::Task<Result<Reply>> post_reply(HttpClientPtr client, std::string path, Request request) {
    auto posting = http::post_server_json(std::move(client), std::move(path), std::move(request));
    auto sent = co_await std::move(posting);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    auto reading = std::move(*sent).template json<Reply>();
    co_return co_await std::move(reading);
}

// The server's costs for an account key, refused outside the bounds this client accepts (see kdf_costs.hpp), so
// that no key is ever derived with costs a server chose to make it weak.
Result<void> accept_kdf_costs(std::uint32_t memory, std::uint32_t iterations, std::uint32_t parallelism);

// A fresh 32-byte salt from the secure random source with the server's costs: a new account key's parameters. The
// costs are checked first (`accept_kdf_costs`).
Result<quorvane_core::crypto::KdfParams> fresh_kdf_params(const RegistrationKdfParams& costs);

// The account encryption key derived from the password and `kdf` in a background job, and the unlock verifier sealed
// under it (label "unlock_verification"); the errors of the derivation and the sealing unchanged.
ui::Task<Result<signin::CryptoParams>> derive_crypto_params(SecureBytes password, quorvane_core::crypto::KdfParams kdf,
                                                            ui::BackgroundExecutor& background);
// A new account key, as sign-up and a password reset make one: the server's costs from "auth/params" with a fresh
// salt (`fresh_kdf_params`), and the key and verifier derived from `password` with them (`derive_crypto_params`).
ui::Task<Result<signin::CryptoParams>> new_account_key(HttpClientPtr client, SecureBytes password,
                                                       ui::BackgroundExecutor& background);

// The steps that must not run on the UI thread, as background jobs owning their inputs (wiped when the job ends).
// Made outside the flows' coroutines so that the jobs' captures are plain copies.
ui::Future<Result<DeviceInfo>> current_device_info_job(ui::BackgroundExecutor& background);
// Decodes the server's registration response and finishes the OPAQUE registration in a background job: the
// 192-byte registration record. `flow` names the flow in the errors: "{flow} response invalid: {}" and
// "{flow} finish failed: {}" with the OPAQUE error.
ui::Task<Result<std::vector<std::uint8_t>>> finish_registration_step(
    quorvane_core::crypto::opaque::ClientRegistrationState state, SecureBytes password,
    std::vector<std::uint8_t> registration_response, std::string_view flow, ui::BackgroundExecutor& background);
ui::Future<Result<quorvane_core::crypto::opaque::LoginFinish>> finish_login_job(
    ui::BackgroundExecutor& background, quorvane_core::crypto::opaque::ClientLoginState state, SecureBytes password,
    std::vector<std::uint8_t> credential_response);

// `error` with every occurrence of `text` in its messages replaced by `replacement`, causes kept.
Error replace_in_error(const Error& error, std::string_view text, std::string_view replacement);

}  // namespace quorvane::services::auth::detail
