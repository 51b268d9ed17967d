/*
 * Gives each test a temporary database with one account and one vault, and installs that vault as
 * already open, so that items can be saved without an unlock. The steps build on each other: the
 * directory, the database in it, the account, the vault row that names the account, and last the
 * open vault in the app. Tests derive from the class, read elements by id through drawn, and use
 * refuse_writes to see how a failed save is handled.
 */
#pragma once
// The kit's test window over an open vault in a real database: what the keychain's dialogs need to be drawn,
// driven and saved.

#include <gtest/gtest.h>

#include <optional>

#include "kit_fixture.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::screens::app::keychain::testing {

class VaultWindowTest : public quorvane::components::ui::testing::KitTest {
protected:
    void SetUp() override {
        namespace db = quorvane::shared::db;
        auto dir = quorvane_testing::TempDir::create("quorvane-keychain-window-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        ASSERT_TRUE(db::initialize_app_database(app(), temp_->path()));
        const auto account = quorvane_core::Uuid::new_v7();
        const auto vault = quorvane_core::Uuid::new_v7();
        auto connection = db::db_conn(app());
        ASSERT_TRUE(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account));
        ASSERT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                        vault, account));
        // Uses the id of the row just inserted, so the open vault and the stored one are the same.
        // The key is random and new for each test.
        services::vault::install_open_vault(
            app(), services::vault::Vault{"Personal", vault, quorvane_core::SecureBytes::random(32)});
    }

    // Makes every write of an item fail the way a full disk would.
    void refuse_writes(bool refuse) {
        // Calls have to alternate: creating a trigger that exists, or dropping one that does not,
        // is an error in SQLite and fails the ASSERT.
        const char* sql = refuse ? "CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN "
                                   "SELECT RAISE(ABORT, 'disk full'); END"
                                 : "DROP TRIGGER refuse";
        ASSERT_TRUE(quorvane::shared::db::db_conn(app())->execute(sql));
    }

    std::string drawn(const char* id) {
        const auto found = entry(::ui::ElementId(id));
        return found ? found->text : std::string("<absent>");
    }

    std::optional<quorvane_testing::TempDir> temp_;
};

}  // namespace quorvane::screens::app::keychain::testing
