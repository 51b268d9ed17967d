#pragma once
// The account flows against the real account server on loopback: a temporary data directory with a real database
// and a file secure store, the real network transport, and the server's cheap account-key costs (the OPAQUE key
// stretching stays the product's, so every sign-up and sign-in is an interop run with the server's OPAQUE library).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/auth/reset.hpp"
#include "quorvane/services/auth/signin.hpp"
#include "quorvane/services/auth/signup.hpp"
#include "quorvane/services/events/events.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/private_ca.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "server_client_fixture.hpp"

namespace quorvane::auth_testing {

namespace auth = quorvane::services::auth;
namespace signin = quorvane::services::auth::signin;
namespace session = quorvane::services::session;
namespace http_client = quorvane::shared::http_client;
using Json = nlohmann::json;
using quorvane_core::Result;

// A password's bytes as the flows take them.
inline quorvane_core::SecureBytes secret(std::string_view password) {
    return quorvane_core::SecureBytes(quorvane_core::as_bytes(password));
}

// The plain vault key a login carries, opened with the login's account key.
inline quorvane_core::SecureBytes vault_key_of(const signin::LoginSuccess& login) {
    auto key = shared::crypto::decrypt_crypto_key(login.crypto_params.enc_key.span(),
                                                  shared::crypto::kAccountVaultKeyLabel, login.response.vault.key);
    EXPECT_TRUE(key) << key.error().chain_text();
    return key ? std::move(*key) : quorvane_core::SecureBytes();
}

// The key derivation cost the tests' servers ask for: the least the server accepts, so a sign-up takes no seconds.
inline Json fast_kdf_config() { return Json{{"kdf", {{"memory", 64}, {"iterations", 1}, {"parallelism", 1}}}}; }

// An account server of its own over https, its certificate from a private CA made in `dir`.
struct PrivateCaServer {
    quorvane_testing::PrivateCa ca;
    std::unique_ptr<quorvane_testing::AccountServer> server;
    std::string address;  // "https://127.0.0.1:PORT"
};

inline quorvane_core::Result<PrivateCaServer> start_private_ca_server(const std::filesystem::path& dir) {
    auto ca = quorvane_testing::make_private_ca(dir);
    if (!ca) return quorvane_core::fail(ca.error());
    quorvane_testing::AccountServerOptions options;
    options.tls = {ca->server_certificate, ca->server_key, ca->ca_certificate};
    auto server = quorvane_testing::AccountServer::start(options);
    if (!server) return quorvane_core::fail(server.error());
    auto configured = (*server)->test_hook("POST", "test/config", fast_kdf_config());
    if (!configured) return quorvane_core::fail(configured.error());
    std::string address = "https://127.0.0.1:" + std::to_string((*server)->port());
    return PrivateCaServer{std::move(*ca), std::move(*server), std::move(address)};
}

class AuthFlowFixture : public server_testing::ServerClientFixture {
protected:
    void SetUp() override {
        ServerClientFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_->test_hook("POST", "test/config", fast_kdf_config()));
        test_app_.emplace();
        auto opened = shared::db::initialize_app_database(app(), temp_->path());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        use_network_client(app());
    }

    signin::HttpClientPtr client() { return quorvane::services::http::app_http_client(app()); }

    template <typename T>
    T run(ui::Task<T> task) {
        return test_app_->block_on(std::move(task));
    }

    Result<signin::LoginSuccess> sign_up(std::string username, std::string email, std::string_view password,
                                         std::string invite_code = {}) {
        return run(auth::signup::signup(
            {std::move(username), std::move(email), secret(password), secret(password), std::move(invite_code)},
            client(), app().background_executor()));
    }

    Result<signin::SigninOutcome> sign_in(std::string identifier, std::string_view password) {
        return run(signin::signin(std::move(identifier), secret(password), client(), app().background_executor()));
    }

    // The completed login of a sign-in that needs no second factor.
    std::optional<signin::LoginSuccess> signed_in(Result<signin::SigninOutcome> outcome) {
        EXPECT_TRUE(outcome) << outcome.error().chain_text();
        if (!outcome) return std::nullopt;
        auto* success = std::get_if<signin::LoginSuccess>(&outcome->value);
        EXPECT_NE(success, nullptr) << "a second factor was asked for";
        if (success == nullptr) return std::nullopt;
        return std::move(*success);
    }

    // Stores the login and makes it the live session, as the screens do; its first sync pass is let finish and the
    // event stream closed, so that the requests that follow are the test's own.
    void store_login(signin::LoginSuccess login) {
        auto stored = session::handle_login_success(app(), std::move(login.response), std::move(login.crypto_params));
        ASSERT_TRUE(stored) << stored.error().chain_text();
        services::events::unsubscribe(app());
        test_app_->run_until_parked();
    }

    // The server recorded for the account signed in now; nullopt, failing the test, when none is signed in or its
    // record cannot be read or names no server.
    std::optional<http_client::ServerChoice> recorded_server() {
        if (!app().has_global<session::AuthState>()) {
            ADD_FAILURE() << "no account is signed in";
            return std::nullopt;
        }
        auto recorded = session::recorded_account_server(app(), session::account(app()).id);
        EXPECT_TRUE(recorded) << recorded.error().chain_text();
        if (!recorded) return std::nullopt;
        EXPECT_TRUE(recorded->has_value()) << "no server is recorded for the account";
        return *recorded;
    }

    Json hook(std::string_view method, const std::string& path, const Json& body = Json::object()) {
        auto reply = server_->test_hook(method, path, body);
        EXPECT_TRUE(reply) << reply.error().chain_text();
        return reply ? *reply : Json();
    }

    // The API requests the server saw since the last clearing (with their bodies while capture is on).
    std::vector<Json> requests() { return hook("GET", "test/requests")["requests"].get<std::vector<Json>>(); }
    std::vector<std::string> request_lines() {
        std::vector<std::string> lines;
        for (const auto& r : requests()) {
            lines.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
        }
        return lines;
    }
    void clear_requests() { hook("DELETE", "test/requests"); }
};

}  // namespace quorvane::auth_testing
