/*
 * Feeds lists of migrations to run_migrations on a real SQLite file and checks the versions it
 * reports, the tables that exist and the history rows that remain. Short hand-made lists cover
 * order, repeated runs, a failing script and histories that do not fit the list, the last through
 * a parameterised suite built on the same fixture. The final test stops the embedded migrations at
 * chosen versions, so that rows stored under an older schema pass through the later scripts.
 */
#include "quorvane/shared/db/migrations.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "quorvane/shared/db/connection.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::db {
namespace {

using quorvane_testing::TempDir;

class MigrationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create("quorvane-migrations-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        reopen();
    }

    void reopen() {
        connection_ = Connection();
        auto opened = Connection::open(*temp_ / "test.sqlite");
        ASSERT_TRUE(opened) << opened.error().chain_text();
        connection_ = std::move(*opened);
        ASSERT_TRUE(connection_.execute_batch("PRAGMA foreign_keys = ON;PRAGMA journal_mode = WAL;"));
    }

    bool table_exists(std::string_view name) {
        return *connection_.query_row(
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                   [](const Statement& row) { return row.column_int64(0); }, name) == 1;
    }

    // Counts the history table too. That does no harm, since the number is only compared with an
    // earlier count from the same database.
    std::int64_t table_count() {
        return *connection_.query_row("SELECT count(*) FROM sqlite_master WHERE type = 'table'",
                                      [](const Statement& row) { return row.column_int64(0); });
    }

    // The versions recorded in the database, in the order applied_migrations returns them.
    std::vector<std::int64_t> history() {
        std::vector<std::int64_t> versions;
        auto applied = applied_migrations(connection_);
        EXPECT_TRUE(applied);
        for (const auto& row : *applied) versions.push_back(row.version);
        return versions;
    }

    std::optional<TempDir> temp_;
    // Destroyed before temp_, being declared after it, so the file is closed while its directory
    // still exists.
    Connection connection_;
};

// Each script creates one table of its own, so the presence of a table tells whether that script
// ran.
const Migration kFirst{1, "first", "CREATE TABLE one (x INTEGER);"};
const Migration kSecond{2, "second", "CREATE TABLE two (x INTEGER);"};
const Migration kThird{3, "third", "CREATE TABLE three (x INTEGER);"};

TEST_F(MigrationsTest, AppliesInOrderOnceEach) {
    const std::vector<Migration> list{kFirst, kSecond};
    auto applied = run_migrations(connection_, list);
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_EQ(*applied, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(table_exists("one") && table_exists("two"));

    // On a new connection the run can learn what was applied only from the history stored in the
    // file.
    reopen();
    auto again = run_migrations(connection_, list);
    ASSERT_TRUE(again) << again.error().chain_text();
    EXPECT_TRUE(again->empty());

    const std::vector<Migration> longer{kFirst, kSecond, kThird};
    auto later = run_migrations(connection_, longer);
    ASSERT_TRUE(later);
    // The result names the versions applied by this run, here 3 alone, while the history holds all
    // three.
    EXPECT_EQ(*later, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(history(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(MigrationsTest, FailingScriptLeavesTheDatabaseAtThePreviousVersion) {
    // The first statement of the script succeeds, the second fails: neither it nor the history row may remain.
    const Migration broken{2, "broken", "CREATE TABLE half (x INTEGER); INSERT INTO no_such_table VALUES (1);"};
    const std::vector<Migration> list{kFirst, broken, kThird};
    // The first script stays applied on its own, the second is undone as a whole, and the third is
    // never tried, since it comes after the failure.
    auto applied = run_migrations(connection_, list);
    ASSERT_FALSE(applied);
    // The outer message names the migration; what SQLite objected to is further down the chain.
    EXPECT_EQ(applied.error().message(), "migration V2__broken");
    EXPECT_NE(applied.error().chain_text().find("no such table: no_such_table"), std::string::npos);
    EXPECT_TRUE(table_exists("one"));
    EXPECT_FALSE(table_exists("half"));
    EXPECT_FALSE(table_exists("three"));
    EXPECT_EQ(history(), (std::vector<std::int64_t>{1}));
    // A transaction left open here would take in later work on this connection and stand in the
    // way of the next run's own.
    EXPECT_FALSE(connection_.in_transaction());

    // Once the script is fixed, the run resumes from version 2.
    const Migration fixed{2, "broken", "CREATE TABLE half (x INTEGER);"};
    // The failed attempt left no history row for version 2, so the changed text has nothing to
    // differ from and is accepted. Its table can be created because the earlier half was rolled
    // back.
    const std::vector<Migration> repaired{kFirst, fixed, kThird};
    auto resumed = run_migrations(connection_, repaired);
    ASSERT_TRUE(resumed) << resumed.error().chain_text();
    EXPECT_EQ(*resumed, (std::vector<std::int64_t>{2, 3}));
}

// One mismatch between history and list: applied_first must run cleanly and builds the history,
// then embedded_later must be refused with exactly the text in error, compared with the whole
// chain.
struct RefusalCase {
    const char* name;
    std::vector<Migration> applied_first;
    std::vector<Migration> embedded_later;
    const char* error;
};

// GoogleTest finds this overload by argument type and prints the case's name; otherwise it would
// fall back to dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class MigrationRefusalTest : public MigrationsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MigrationRefusalTest, RefusesAndAppliesNothing) {
    ASSERT_TRUE(run_migrations(connection_, GetParam().applied_first));
    // Taken after the first run, so any later difference comes from the refused one.
    const auto before = history();
    const auto tables_before = table_count();
    auto result = run_migrations(connection_, GetParam().embedded_later);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), GetParam().error);
    // Most of the lists hold a valid script that is still pending. With {1, 3, 2} after {1},
    // version 3 stands before the misplaced 2 and still must not run, so the whole list is checked
    // before the first script is executed.
    EXPECT_EQ(history(), before);
    EXPECT_EQ(table_count(), tables_before);
}

// History {1, 2} with the list {1, 3} fails because the applied 2 has no embedded counterpart.
// History {1, 3} with {1, 2, 3} fails because 2 lies below the highest applied version, 3, and
// running it now would break the order. The function at the end turns each case's name into the
// test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    History, MigrationRefusalTest,
    ::testing::Values(RefusalCase{"ChangedScript",
                                  {kFirst, kSecond},
                                  {kFirst, Migration{2, "second", "CREATE TABLE two (x INTEGER, y TEXT);"}, kThird},
                                  "applied migration V2__second differs from the embedded V2__second"},
                      RefusalCase{"RenamedScript",
                                  {kFirst, kSecond},
                                  {kFirst, Migration{2, "renamed", kSecond.sql}, kThird},
                                  "applied migration V2__second differs from the embedded V2__renamed"},
                      RefusalCase{"UnknownAppliedVersion",
                                  {kFirst, kSecond},
                                  {kFirst, kThird},
                                  "applied migration V2__second is unknown to this version of the program"},
                      RefusalCase{"HoleBelowHighestApplied",
                                  {kFirst, kThird},
                                  {kFirst, kSecond, kThird},
                                  "migration V2__second was never applied although version 3 was"},
                      RefusalCase{"EmbeddedOutOfOrder",
                                  {kFirst},
                                  {kFirst, kThird, kSecond},
                                  "embedded migrations out of order at V2__second"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrationsTest, AnUnreadableHistoryStopsTheRunWithItsContext) {
    // A history table of the right name whose rows cannot be read as versions.
    ASSERT_TRUE(connection_.execute_batch(
        "CREATE TABLE schema_migration_history (version TEXT, name TEXT, applied_on TEXT, checksum TEXT);"
        "INSERT INTO schema_migration_history VALUES ('one', 'first', 'now', 'x');"));
    auto result = run_migrations(connection_, std::vector<Migration>{kFirst});
    ASSERT_FALSE(result);
    // Only the start is compared, as the remainder is the text of the failed read.
    EXPECT_TRUE(result.error().chain_text().starts_with("error getting applied migrations: "))
        << result.error().chain_text();
    // Taking an unreadable history for an empty one would have run the first script again.
    EXPECT_FALSE(table_exists("one"));
}

// A database left at version 4 (single-column keys) keeps every row through the rebuild of version 6, and afterwards
// two vaults may hold items with the same id. The outbox columns of version 7 start out empty for the rows kept.
TEST_F(MigrationsTest, CompositeKeyRebuildKeepsRows) {
    const auto all = embedded_migrations();
    const auto rebuild = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version == 6; });
    ASSERT_NE(rebuild, all.end());
    // Everything ahead of version 6. With versions 1, 2, 3, 4, 6 and 7 the rebuild is at index 4,
    // so first(4) ends at version 4, as the next check confirms.
    const auto before = all.first(static_cast<std::size_t>(rebuild - all.begin()));
    ASSERT_EQ(before.back().version, 4);
    ASSERT_TRUE(run_migrations(connection_, before));
    const Bytes account(16, 0x01), vault_a(16, 0x0a), vault_b(16, 0x0b), item(16, 0x77);
    ASSERT_TRUE(connection_.execute(
        "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
        "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
        "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
        account));
    // Both vaults must exist from the start, so that the later refusal of the second item comes
    // from the key and not from a missing vault.
    for (const Bytes& vault : {vault_a, vault_b}) {
        ASSERT_TRUE(connection_.execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                        vault, account));
    }
    // Without a column list the values follow the column order of the version 4 table: deleted is
    // 1 and the server version is 7. Values other than zero make a column that was lost or swapped
    // in the rebuild show up below.
    ASSERT_TRUE(
        connection_.execute("INSERT INTO vault_items VALUES (?1, ?2, x'0102', 1, 7, '2025-01-01 00:00:00+00:00', "
                            "'2025-01-02 00:00:00+00:00')",
                            item, vault_a));
    ASSERT_TRUE(connection_.execute(
        "INSERT INTO sync_outbox VALUES (?1, ?2, x'99', 7, 'delete', NULL, '2025-01-02 00:00:00+00:00')", item,
        vault_a));
    ASSERT_TRUE(connection_.execute(
        "INSERT INTO sync_conflicts VALUES (?1, ?2, x'aa', x'bb', 0, 9, '2025-01-03 00:00:00+00:00')", item, vault_a));
    // Before the rebuild the same id cannot be stored for a second vault.
    EXPECT_FALSE(connection_.execute(
        "INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, x'', 't', 't')", item,
        vault_b));

    // One script more than before, so this run applies version 6 alone and leaves 7 for a separate
    // step.
    auto applied = run_migrations(connection_, all.first(before.size() + 1));
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_EQ(*applied, (std::vector<std::int64_t>{6}));

    auto kept = connection_.query_row(
        "SELECT blob, is_deleted, server_version, created_at, updated_at FROM vault_items WHERE id = ?1",
        [](const Statement& row) -> Result<std::string> {
            // Packs the row into one string so that a single comparison covers all columns. The
            // blob is represented by its length, 2 for x'0102'.
            return fmt::format("{}|{}|{}|{}|{}", row.column_blob(0)->size(), *row.column_int64(1), *row.column_int64(2),
                               *row.column_text(3), *row.column_text(4));
        },
        item);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "2|1|7|2025-01-01 00:00:00+00:00|2025-01-02 00:00:00+00:00");
    auto outbox = connection_.query_row(
        "SELECT kind, payload IS NULL, base_version FROM sync_outbox WHERE item_id = ?1",
        [](const Statement& row) -> Result<std::string> {
            return fmt::format("{}|{}|{}", *row.column_text(0), *row.column_int64(1), *row.column_int64(2));
        },
        item);
    // The 1 in the middle is the result of payload IS NULL: the missing payload is still NULL
    // after the rebuild and has not become an empty blob.
    EXPECT_EQ(*outbox, "delete|1|7");
    auto conflict = connection_.query_row(
        "SELECT remote_version, detected_at FROM sync_conflicts WHERE item_id = ?1",
        [](const Statement& row) -> Result<std::string> {
            return fmt::format("{}|{}", *row.column_int64(0), *row.column_text(1));
        },
        item);
    EXPECT_EQ(*conflict, "9|2025-01-03 00:00:00+00:00");

    // The very insert that was refused before; the key now includes the vault, so the same item id
    // is accepted for vault_b.
    EXPECT_TRUE(connection_.execute(
        "INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, x'', 't', 't')", item,
        vault_b));

    auto upgraded = run_migrations(connection_, all);
    ASSERT_TRUE(upgraded) << upgraded.error().chain_text();
    EXPECT_EQ(*upgraded, (std::vector<std::int64_t>{7}));
    auto tracking = connection_.query_row(
        "SELECT sent, length(superseded_op_ids), typeof(superseded_op_ids) FROM sync_outbox WHERE item_id = ?1",
        [](const Statement& row) -> Result<std::string> {
            // typeof tells an empty blob from NULL, for which length would give NULL instead of 0.
            // The expected text reads as not sent, zero bytes, stored as a blob.
            return fmt::format("{}|{}|{}", *row.column_int64(0), *row.column_int64(1), *row.column_text(2));
        },
        item);
    ASSERT_TRUE(tracking) << tracking.error().chain_text();
    EXPECT_EQ(*tracking, "0|0|blob");
}

}  // namespace
}  // namespace quorvane::shared::db
