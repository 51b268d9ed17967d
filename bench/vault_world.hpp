/*
 * Provides a throwaway database and application in which vault writes work without a sign-up.
 * Construction opens the database, installs a vault with a random key as the open one, then
 * inserts the account and vault rows under the same ids. Callers work through app() and pass
 * results to check.
 */
#pragma once
// A data directory with an account and an open vault on a test application, for the benchmarks that write to a
// vault; a setup failure ends the run.

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace bench_support {

namespace db = quorvane::shared::db;
using quorvane::services::vault::Uuid;

struct VaultWorld {
    // Declared before the application, so it outlives it on destruction.
    quorvane_testing::TempDir temp = std::move(quorvane_testing::TempDir::create("quorvane-bench-").value());
    std::optional<ui::TestApp> test_app;
    Uuid account_id = Uuid::new_v7();
    Uuid vault_id = Uuid::new_v7();

    VaultWorld() {
        open();
        auto connection = db::db_conn(app());
        check(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'bench', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account_id));
        // Comes second because it refers to the account row.
        check(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')", vault_id,
                                  account_id));
    }

    void open() {
        // The old application goes first, so two never use the directory at once.
        test_app.reset();
        test_app.emplace();
        check(db::initialize_app_database(app(), temp.path()));
        quorvane::services::vault::install_open_vault(
            app(), quorvane::services::vault::Vault{"Bench", vault_id, quorvane_core::SecureBytes::random(32)});
    }

    ui::App& app() { return test_app->app(); }

    template <typename T>
    static void check(const quorvane_core::Result<T>& result) {
        if (!result) {
            fmt::print(stderr, "vault bench setup failed: {:#}\n", result.error());
            // Aborts because timings taken after a failed write would mean nothing.
            std::abort();
        }
    }
};

}  // namespace bench_support
