#pragma once
// An application on this device without a server: a temporary data directory with a real database and a file secure
// store, the test application with its manual clock, and accounts made live through the real rebinding (with the
// sync pass and the event stream held back, as nothing answers them here). The session views' hooks record the
// routes the transitions go to.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::local_testing {

namespace db = quorvane::shared::db;
namespace session = quorvane::services::session;
namespace vault = quorvane::services::vault;
using quorvane_core::UtcDateTime;
using quorvane_core::Uuid;

class LocalAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-local-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        shared::kv::install_secure_store(shared::kv::open_file_secure_store(temp_->path() / "secure-store.json"));
        test_app_.emplace();
        auto opened = db::initialize_app_database(app(), temp_->path());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        app().set_global(vault::FlushVaultHook{[](ui::App&) {}});
        routes_.clear();
        app().set_global(session::SessionViewHooks{
            [this](ui::App&, session::SessionRoute route, session::RouteTransition) { routes_.push_back(route); },
            nullptr, nullptr, nullptr});
    }

    void TearDown() override {
        if (test_app_) {
            session::lock_all(app());
            test_app_->run_until_parked();
        }
        test_app_.reset();
    }

    ui::App& app() { return test_app_->app(); }
    ui::TestApp& test_app() { return *test_app_; }

    // An `accounts` row as a sign-in writes it.
    Uuid insert_account(const std::string& username, UtcDateTime created_at = UtcDateTime::now(),
                        UtcDateTime last_used_at = UtcDateTime::now()) {
        const Uuid id = Uuid::new_v7();
        auto inserted = db::db_conn(app())->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, ?2, 'blue', ?3, x'00', 8, 1, 1, x'00', 'unlockable', ?4)",
            id, username, session::account_time_text(created_at), session::account_time_text(last_used_at));
        EXPECT_TRUE(inserted) << inserted.error().chain_text();
        return id;
    }

    // The unlocked material of an account with a vault of its own (nothing of it is stored).
    static session::UnlockedSession unlocked(const Uuid& account_id, const std::string& username) {
        session::UnlockedSession material;
        material.account = session::Account{account_id,   username,      "blue",
                                            std::nullopt, UtcDateTime{}, session::RememberedAccessState::Unlockable};
        material.vault_id = Uuid::new_v7();
        material.vault_name = username + "'s vault";
        material.vault_key = quorvane_core::SecureBytes::random(32);
        quorvane_core::fill_secure_random(material.device_token);
        return material;
    }

    // Makes the account live through the real rebinding (the account live before stays unlocked).
    void make_live(const Uuid& account_id, const std::string& username) {
        auto signer = session::P256DeviceSigner::from_pkcs8(session::generate_p256_pkcs8()->span());
        ASSERT_TRUE(signer);
        ASSERT_TRUE(session::rebind_live_session(app(), unlocked(account_id, username), std::move(*signer), false));
        services::events::unsubscribe(app());
    }

    std::optional<quorvane_testing::TempDir> temp_;
    std::optional<ui::TestApp> test_app_;
    std::vector<session::SessionRoute> routes_;
};

}  // namespace quorvane::local_testing
