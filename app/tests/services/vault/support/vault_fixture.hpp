/*
 * Gives vault tests a prepared database and an open vault with no sync running behind it. SetUp
 * creates the directory, starts the application over it and then inserts one account and two vault
 * rows, of which only the first is opened. A test may call open_app again to play a restart,
 * because the directory and the ids outlive the application object.
 */
#pragma once
// A real database in a temporary data directory with one account and one open vault, on the test application.

#include <gtest/gtest.h>

#include <optional>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::services::vault::testing {

namespace db = quorvane::shared::db;

using db::Statement;

// Byte i is fill + i, so the default key runs from 0x5c to 0x7b and another fill gives another
// key; the cast wraps sums past 0xff.
inline quorvane_core::SecureBytes test_vault_key(std::uint8_t fill = 0x5c) {
    quorvane_core::SecureBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(fill + i);
    return key;
}

class VaultFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-vault-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        open_app();
        auto connection = db::db_conn(app());
        ASSERT_TRUE(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account_id_));
        for (const Uuid& vault : {vault_id_, other_vault_id_}) {
            ASSERT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                            vault, account_id_));
        }
    }

    // A fresh application over the same data directory, with the vault opened and nothing loaded yet.
    void open_app() {
        // The old application goes away before the new one opens the same database.
        test_app_.reset();
        test_app_.emplace();
        auto opened = db::initialize_app_database(app(), temp_->path());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        install_open_vault(app(), Vault{"Personal", vault_id_, test_vault_key()});
        // Flush requests are only counted, so a test can check that a change asks for a sync
        // without a pass starting.
        app().set_global<FlushVaultHook>(FlushVaultHook{[this](ui::App&) { ++flushes_; }});
    }

    ui::App& app() { return test_app_->app(); }
    const VaultItems& items() { return vault_items(app()); }

    std::int64_t count(std::string_view sql) {
        auto value = db::db_conn(app())->query_row(sql, [](const Statement& row) { return row.column_int64(0); });
        EXPECT_TRUE(value) << sql;
        // No row count is -1, so a failed query also fails the caller's comparison.
        return value ? *value : -1;
    }

    template <typename... Args>
    Result<void> exec(std::string_view sql, const Args&... args) {
        auto done = db::db_conn(app())->execute(sql, args...);
        if (!done) return std::unexpected(done.error());
        return {};
    }

    // Declared before the application so that it is destroyed after it and the directory outlasts
    // its user.
    std::optional<quorvane_testing::TempDir> temp_;
    std::optional<ui::TestApp> test_app_;
    const Uuid account_id_ = Uuid::new_v7();
    const Uuid vault_id_ = Uuid::new_v7();
    const Uuid other_vault_id_ = Uuid::new_v7();
    int flushes_ = 0;
};

}  // namespace quorvane::services::vault::testing
