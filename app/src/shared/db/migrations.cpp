/*
 * Brings a database up to the embedded scripts by comparing them with the rows of
 * schema_migration_history. run_migrations works in stages: it checks the order of the embedded
 * list, creates the history table, matches each recorded row to its script, looks for holes, and
 * only then executes what is left through apply_one. The checksum links one run to the next:
 * apply_one stores the hash of the script text, and later runs hash the embedded text again and
 * compare.
 */
#include "quorvane/shared/db/migrations.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "quorvane_core/device_auth/device_auth.hpp"

namespace quorvane::shared::db {
namespace {

using quorvane_core::fail;
using quorvane_core::failf;

constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS schema_migration_history ("
    "version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_on TEXT NOT NULL, checksum TEXT NOT NULL)";

// The hash covers the raw script text, so even a changed space or SQL comment counts as a
// different script.
std::string checksum_of(std::string_view sql) { return quorvane_core::device_auth::sha256_hex(sql); }

// Flooring to microseconds makes the seconds print with six decimals, as in 05.678901. The offset
// is a fixed suffix because system_clock counts UTC.
std::string now_text() {
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%d %H:%M:%S}+00:00", now);
}

// The script and its history row share one transaction, and commit is the last step, so an early
// return on failure commits neither.
Result<void> apply_one(Connection& connection, const Migration& migration) {
    auto transaction = Transaction::begin(connection);
    if (!transaction) {
        return fail(transaction.error());
    }
    if (auto ran = connection.execute_batch(migration.sql); !ran) {
        return fail(ran.error());
    }
    auto recorded = connection.execute(
        "INSERT INTO schema_migration_history (version, name, applied_on, checksum) VALUES (?1, ?2, ?3, ?4)",
        migration.version, migration.name, now_text(), checksum_of(migration.sql));
    if (!recorded) {
        return fail(recorded.error());
    }
    return transaction->commit();
}

// The column indexes follow the SELECT list in applied_migrations; change both together. If
// several columns fail, the first one's error is reported.
Result<AppliedMigration> read_applied_migration(const Statement& statement) {
    auto version = statement.column_int64(0);
    auto name = statement.column_text(1);
    auto checksum = statement.column_text(2);
    if (!version || !name || !checksum) {
        return fail((!version ? version.error()
                     : !name  ? name.error()
                              : checksum.error())
                        .context("unreadable migration history"));
    }
    return AppliedMigration{*version, std::move(*name), std::move(*checksum)};
}

}  // namespace

std::string migration_identifier(const Migration& migration) {
    return fmt::format("V{}__{}", migration.version, migration.name);
}

Result<std::vector<AppliedMigration>> applied_migrations(Connection& connection) {
    return connection.query_rows("SELECT version, name, checksum FROM schema_migration_history ORDER BY version",
                                 read_applied_migration);
}

Result<std::vector<std::int64_t>> run_migrations(Connection& connection, std::span<const Migration> migrations) {
    // Starting at 0 makes 1 the lowest valid version, and the <= below also rejects duplicates.
    // Gaps are fine: 4 may be followed by 6.
    std::int64_t previous = 0;
    for (const Migration& migration : migrations) {
        if (migration.version <= previous) {
            return failf("embedded migrations out of order at {}", migration_identifier(migration));
        }
        previous = migration.version;
    }
    // Must come before the history is read, since a new database has no such table yet.
    if (auto created = connection.execute_batch(kCreateHistory); !created) {
        return fail(created.error().context("error asserting migrations table"));
    }
    auto applied = applied_migrations(connection);
    if (!applied) {
        return fail(applied.error().context("error getting applied migrations"));
    }

    auto find = [&](std::int64_t version) -> const Migration* {
        for (const Migration& migration : migrations) {
            if (migration.version == version) return &migration;
        }
        return nullptr;
    };

    std::int64_t highest_applied = 0;
    for (const AppliedMigration& row : *applied) {
        const Migration* embedded = find(row.version);
        if (embedded == nullptr) {
            return failf("applied migration V{}__{} is unknown to this version of the program", row.version, row.name);
        }
        if (embedded->name != row.name || checksum_of(embedded->sql) != row.checksum) {
            return failf("applied migration V{}__{} differs from the embedded {}", row.version, row.name,
                         migration_identifier(*embedded));
        }
        highest_applied = std::max(highest_applied, row.version);
    }
    // With 1, 2 and 4 recorded and 3 embedded, the highest is 4 and 3 is refused, because running
    // it now would break ascending order.
    for (const Migration& migration : migrations) {
        const bool was_applied = std::any_of(applied->begin(), applied->end(), [&](const AppliedMigration& row) {
            return row.version == migration.version;
        });
        if (!was_applied && migration.version < highest_applied) {
            return failf("migration {} was never applied although version {} was", migration_identifier(migration),
                         highest_applied);
        }
    }

    std::vector<std::int64_t> newly_applied;
    for (const Migration& migration : migrations) {
        // The hole check above proved that everything up to highest_applied is recorded, so this
        // comparison is enough. With history up to 4, versions 6 and 7 run.
        if (migration.version <= highest_applied) {
            continue;
        }
        // Earlier scripts of this run stay committed when a later one fails, so the next run
        // resumes at the failed version.
        if (auto done = apply_one(connection, migration); !done) {
            return fail(done.error().context(fmt::format("migration {}", migration_identifier(migration))));
        }
        newly_applied.push_back(migration.version);
    }
    return newly_applied;
}

}  // namespace quorvane::shared::db
