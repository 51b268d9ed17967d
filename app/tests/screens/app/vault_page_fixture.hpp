/*
 * Builds the state that page tests start from and offers shortcuts to change it. The constructor
 * opens the database, inserts the account and vault rows, then installs the vault as already open,
 * so no password or unlock step takes part. Items go in through the same mutation call for each
 * test, while conflicts are written as rows and then loaded into the global that the pages read.
 * The database, the open vault and the conflict list all hang on the app, and the two ids tie the
 * rows to the vault in memory.
 */
#pragma once
// A headless window of the kit fixture over a real database in a temporary data directory, with one account and its
// open vault, for the vault page and the palette to be drawn and driven against real vault items and conflicts.

#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/payloads.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::screens::app::testing {

namespace vault = services::vault;
namespace types = services::vault::types;
namespace db = quorvane::shared::db;
using types::Uuid;
using types::VaultItemKind;

// The default password is a known word, so a test can search displayed text for it and show that
// it was redacted.
inline types::SshHost password_host(std::string name, std::string hostname, std::string password = "hunter2") {
    types::SshHost host;
    host.name = std::move(name);
    host.hostname = std::move(hostname);
    host.port = 22;
    host.auth = types::SshHostAuth{types::SshHostAuth::Password{"root", std::move(password)}};
    return host;
}

class VaultPageTest : public components::ui::testing::KitTest {
protected:
    VaultPageTest() {
        auto dir = quorvane_testing::TempDir::create("quorvane-vault-page-");
        temp_.emplace(std::move(*dir));
        // The directory must exist before the database is opened in it, and db_conn is asked for
        // only after that has succeeded in setting up the app.
        auto opened = db::initialize_app_database(app(), temp_->path());
        EXPECT_TRUE(opened) << opened.error().chain_text();
        auto connection = db::db_conn(app());
        // The account goes in before the vault because the vault row carries its id.
        EXPECT_TRUE(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account_id_));
        EXPECT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                        vault_id_, account_id_));
        quorvane_core::SecureBytes key(32);
        // Byte i is 0x5c + i, so the 32 bytes run from 0x5c to 0x7b without wrapping, and each run
        // uses the same key.
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x5c + i);
        vault::install_open_vault(app(), vault::Vault{"Personal", vault_id_, std::move(key)});
        // No server in these tests: a sync pass is only counted.
        app().set_global<vault::FlushVaultHook>(vault::FlushVaultHook{[this](::ui::App&) { ++flushes_; }});
        // Starts with an empty list; tests replace this global or let a refresh fill it from the
        // rows.
        app().set_global(vault::VaultConflicts{});
    }

    Uuid store(VaultItemKind kind, types::JsonValue content) {
        // The batch is a named vector because the item's id is read back out of it once
        // mutate_vault has run.
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    // A host deleted here whose deletion the server refused because another device changed it to `remote`
    // (at server version `version`): the conflict row as a failed push records it, then loaded.
    Uuid host_deleted_here_changed_there(const types::SshHost& local, const types::SshHost& remote,
                                         std::int64_t version) {
        const Uuid id = store(VaultItemKind::SshHost, types::to_content_value(local));
        // Marks the item as known to the server at version 3. There is no WHERE clause, so items
        // stored earlier get the same version.
        EXPECT_TRUE(exec("UPDATE vault_items SET server_version = 3"));
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::remove(VaultItemKind::SshHost, id)};
        EXPECT_TRUE(vault::mutate_vault(app(), batch));
        // Empties the whole outbox, so the deletion no longer waits to be pushed, and neither does
        // anything stored before it.
        EXPECT_TRUE(exec("DELETE FROM sync_outbox"));
        const std::string plaintext =
            *vault::write_encrypted_vault_item_payload(VaultItemKind::SshHost, types::to_content_value(remote));
        // Sealed with the open vault's key and with the vault and item ids, the same ones the
        // conflict row carries, so that the refresh below can open it.
        const auto sealed = quorvane_core::crypto::encrypt_vault_item_bytes(
            vault::vault(app()).key.span(), vault_id_.to_string(), id.to_string(), quorvane_core::as_bytes(plaintext));
        EXPECT_TRUE(sealed);
        // A NULL local_payload says the item is deleted here, and remote_is_deleted = 0 says it
        // still exists on the server.
        EXPECT_TRUE(
            exec("INSERT INTO sync_conflicts (item_id, vault_id, local_payload, remote_blob, remote_is_deleted, "
                 "remote_version, detected_at) VALUES (?1, ?2, NULL, ?3, 0, ?4, '2025-01-31 23:59:58.123456+00:00')",
                 id, vault_id_, *sealed, version));
        auto refreshed = vault::refresh_vault_conflicts(app());
        EXPECT_TRUE(refreshed) << refreshed.error().chain_text();
        return id;
    }

    // The arguments bind in order to ?1, ?2 and so on; a failing statement is reported with its
    // SQL text.
    template <typename... Args>
    bool exec(std::string_view sql, const Args&... args) {
        auto done = db::db_conn(app())->execute(sql, args...);
        EXPECT_TRUE(done) << sql;
        return done.has_value();
    }
    std::int64_t count(std::string_view sql) {
        auto value = db::db_conn(app())->query_row(sql, [](const db::Statement& row) { return row.column_int64(0); });
        // A failed query gives -1, which no real count can equal, so the comparison in the test
        // fails too.
        return value ? *value : -1;
    }

    std::optional<quorvane_testing::TempDir> temp_;
    // Both ids are initialised before the constructor body runs, which binds them into its rows.
    const Uuid account_id_ = Uuid::new_v7();
    const Uuid vault_id_ = Uuid::new_v7();
    // Raised by the flush hook, which holds a pointer to this fixture.
    int flushes_ = 0;
};

}  // namespace quorvane::screens::app::testing
