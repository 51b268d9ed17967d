#pragma once
// A client of the real account server on loopback: the server started, a temporary data directory with the file
// secure store in it, the real network transport pointed at the server, and the client ended as a quit ends it. The
// subclass makes the application and what the client holds before its first request.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "quorvane/services/session/session.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::server_testing {

class ServerClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = quorvane_testing::AccountServer::start();
        ASSERT_TRUE(started) << started.error().chain_text();
        server_ = std::move(*started);
        auto dir = quorvane_testing::TempDir::create("quorvane-client-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        shared::kv::install_secure_store(shared::kv::open_file_secure_store(temp_->path() / "secure-store.json"));
    }

    // Every account locked and what that starts let finish, then the application and the server gone.
    void TearDown() override {
        if (test_app_) {
            services::session::lock_all(app());
            test_app_->run_until_parked();
        }
        test_app_.reset();
        server_.reset();
    }

    ui::App& app() { return test_app_->app(); }
    void settle() { test_app_->run_until_parked(); }

    // Makes the real network transport, pointed at the server, the HTTP client of `app`.
    void use_network_client(ui::App& app) {
        namespace http_client = quorvane::shared::http_client;
        auto client = http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", server_->base_url());
        ASSERT_TRUE(client);
        app.set_global(http_client::HttpClientHandle{*client});
    }

    std::unique_ptr<quorvane_testing::AccountServer> server_;
    std::optional<quorvane_testing::TempDir> temp_;
    std::optional<ui::TestApp> test_app_;
};

}  // namespace quorvane::server_testing
