/*
 * Opens the application database in temporary directories and checks what a start leaves behind:
 * the directory and files with their permission bits, the migrated schema, the connection settings
 * and the error chain when opening fails. Small helpers read the schema from SQLite's own
 * catalogue through a connection that a test has locked as a DbGuard. The last test goes one level
 * up and installs the database as a global of an application.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane/shared/db/migrations.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::db {
namespace {

using quorvane_testing::TempDir;

// Returns a value, so it cannot use the ASSERT macros, which return void from the enclosing
// function. With no directory there is nothing to return, hence the recorded failure followed by
// abort.
TempDir make_temp_dir() {
    auto dir = TempDir::create("quorvane-db-");
    if (!dir) {
        ADD_FAILURE() << dir.error().chain_text();
        std::abort();
    }
    // *dir names an object inside the Result, not a local variable, so it has to be moved out
    // explicitly.
    return std::move(*dir);
}

// Ordering by cid gives the columns as the table declares them, so the comparisons below pin their
// order as well as their names. A table that does not exist gives an empty list, not an error.
std::vector<std::string> column_names(Connection& connection, std::string_view table) {
    std::vector<std::string> names;
    auto statement = connection.query(fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table));
    EXPECT_TRUE(statement);
    while (*statement->step()) {
        names.push_back(*statement->column_text(0));
    }
    return names;
}

// SQLite reports pk as 0 for a column outside the primary key and otherwise as its place in the
// key, counted from 1. Sorting by it gives the key's own order, which can differ from the column
// order.
std::vector<std::string> primary_key(Connection& connection, std::string_view table) {
    std::vector<std::string> names;
    auto statement =
        connection.query(fmt::format("SELECT name FROM pragma_table_info('{}') WHERE pk > 0 ORDER BY pk", table));
    while (*statement->step()) {
        names.push_back(*statement->column_text(0));
    }
    return names;
}

// Index names are unique within a database, so the count is either 0 or 1.
bool has_index(Connection& connection, std::string_view name) {
    return *connection.query_row(
               "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1",
               [](const Statement& row) { return row.column_int64(0); }, name) == 1;
}

// A table name cannot be bound as a parameter, so it is formatted into the text; the callers pass
// literals.
std::int64_t count_rows(Connection& connection, std::string_view table) {
    return *connection.query_row(fmt::format("SELECT count(*) FROM {}", table),
                                 [](const Statement& row) { return row.column_int64(0); });
}

using Strings = std::vector<std::string>;

TEST(AppDatabaseTest, FirstStartCreatesDirectoryFileAndFullSchema) {
    TempDir temp = make_temp_dir();
    // Neither of the two levels exists yet, so opening has to create the parent along with the
    // directory itself.
    const auto directory = temp / "deeper" / "com.brackmoor.quorvane";
    auto database = open_app_database(directory);
    ASSERT_TRUE(database) << database.error().chain_text();
    EXPECT_TRUE(std::filesystem::exists(directory / "app.sqlite"));
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits, which must allow
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    DbGuard connection = database->lock();
    auto applied = applied_migrations(*connection);
    ASSERT_TRUE(applied);
    Strings identifiers;
    for (const auto& row : *applied) {
        identifiers.push_back(fmt::format("V{}__{}", row.version, row.name));
    }
    // The numbers go from 4 to 6. Versions have to rise but need not be consecutive, and a gap
    // that is also in the embedded list is no missing migration.
    EXPECT_EQ(identifiers, (Strings{"V1__init", "V2__add_vault_schema", "V3__add_scoped_kv", "V4__add_avatar_url",
                                    "V6__composite_vault_item_keys", "V7__outbox_superseded_ops"}));

    EXPECT_EQ(column_names(*connection, "kv_store"), (Strings{"key", "value"}));
    EXPECT_EQ(
        column_names(*connection, "accounts"),
        (Strings{"id", "username", "avatar_color", "created_at", "kdf_salt", "kdf_memory", "kdf_iterations",
                 "kdf_parallelism", "verification_blob", "remembered_access_state", "last_used_at", "avatar_url"}));
    EXPECT_EQ(column_names(*connection, "vaults"), (Strings{"id", "account_id", "name", "key"}));
    EXPECT_EQ(column_names(*connection, "vault_items"),
              (Strings{"id", "vault_id", "blob", "is_deleted", "server_version", "created_at", "updated_at"}));
    EXPECT_EQ(column_names(*connection, "sync_outbox"),
              (Strings{"item_id", "vault_id", "op_id", "base_version", "kind", "payload", "created_at", "sent",
                       "superseded_op_ids"}));
    EXPECT_EQ(column_names(*connection, "sync_checkpoints"), (Strings{"vault_id", "last_pulled_version"}));
    EXPECT_EQ(column_names(*connection, "sync_conflicts"),
              (Strings{"item_id", "vault_id", "local_payload", "remote_blob", "remote_is_deleted", "remote_version",
                       "detected_at"}));
    EXPECT_EQ(column_names(*connection, "scoped_kv_store"), (Strings{"key", "account_id", "value"}));
    // vault_id leads the key although id is the first column. The pair is what must be unique, so
    // one item id may occur in several vaults.
    EXPECT_EQ(primary_key(*connection, "vault_items"), (Strings{"vault_id", "id"}));
    EXPECT_EQ(primary_key(*connection, "sync_outbox"), (Strings{"vault_id", "item_id"}));
    EXPECT_EQ(primary_key(*connection, "sync_conflicts"), (Strings{"vault_id", "item_id"}));
    EXPECT_EQ(primary_key(*connection, "scoped_kv_store"), (Strings{"key", "account_id"}));
    EXPECT_TRUE(has_index(*connection, "vault_items_vault_id_idx"));
    EXPECT_TRUE(has_index(*connection, "sync_outbox_vault_id_idx"));
    EXPECT_TRUE(has_index(*connection, "sync_conflicts_vault_id_idx"));

    // Write-ahead logging is recorded in the database file itself, unlike the two settings checked
    // next, which belong to the connection.
    EXPECT_EQ(*connection->query_row("PRAGMA journal_mode", [](const Statement& r) { return r.column_text(0); }),
              "wal");
    // SQLite normally starts a connection with foreign keys unenforced, so every opening has to
    // switch them on; 1 means on.
    EXPECT_EQ(*connection->query_row("PRAGMA foreign_keys", [](const Statement& r) { return r.column_int64(0); }), 1);
    // The migrations commit unsynced; everything after them is synced to disk on commit (2: FULL).
    EXPECT_EQ(*connection->query_row("PRAGMA synchronous", [](const Statement& r) { return r.column_int64(0); }), 2);
}

// Gives the permission bits alone. A path that cannot be read is recorded as a failure with its
// name, and the test goes on.
std::uint32_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The database and the "-wal" and "-shm" files SQLite makes beside it are the user's alone from the first start on,
// whatever the process's umask; a directory and files found wider at a later start are narrowed before use.
TEST(AppDatabaseTest, FilesArePrivateAndWiderOnesAreNarrowedAtStart) {
    // Under this umask a file requested with 0666 ends up as 0644 and a directory requested with
    // 0777 as 0755. The 0600 and 0700 expected below therefore cannot come from such defaults.
    const mode_t umask_before = ::umask(022);
    TempDir temp = make_temp_dir();
    const auto directory = temp / "com.brackmoor.quorvane";
    const std::vector<std::filesystem::path> files = {directory / "app.sqlite", directory / "app.sqlite-wal",
                                                      directory / "app.sqlite-shm"};
    {
        auto first = open_app_database(directory);
        ASSERT_TRUE(first) << first.error().chain_text();
        // A write in this journal mode goes through the log and the shared memory file, so all
        // three files exist when their modes are read. The guard is a temporary and is released at
        // the end of the statement.
        ASSERT_TRUE(first->lock()->execute("INSERT INTO kv_store (key, value) VALUES ('a', '1')"));
        EXPECT_EQ(mode_of(directory), 0700u);
        for (const auto& file : files) EXPECT_EQ(mode_of(file), 0600u) << file;

        // Widened while the first connection keeps its write-ahead log and shared memory files open.
        ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
        for (const auto& file : files) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        // `first` is still open, so this start meets the side files in use instead of making new
        // ones.
        auto second = open_app_database(directory);
        ASSERT_TRUE(second) << second.error().chain_text();
        // The row written through the first connection is visible to the second, so narrowing the
        // files did not cut the two off from each other.
        EXPECT_EQ(count_rows(*second->lock(), "kv_store"), 1);
        EXPECT_EQ(mode_of(directory), 0700u);
        for (const auto& file : files) EXPECT_EQ(mode_of(file), 0600u) << file;
    }
    // A directory made beforehand with the usual mode.
    const auto premade = temp / "premade";
    ASSERT_TRUE(std::filesystem::create_directory(premade));
    ASSERT_EQ(::chmod(premade.c_str(), 0755), 0);
    ASSERT_TRUE(open_app_database(premade));
    EXPECT_EQ(mode_of(premade), 0700u);
    // Only the main file is looked at: the database was a temporary, and SQLite normally removes
    // the side files when the last connection closes.
    EXPECT_EQ(mode_of(premade / "app.sqlite"), 0600u);
    ::umask(umask_before);
}

TEST(AppDatabaseTest, ReopeningAppliesNothingAndKeepsRows) {
    TempDir temp = make_temp_dir();
    {
        // The inner scope closes this database before the same directory is opened again.
        auto database = open_app_database(temp.path());
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->lock()->execute("INSERT INTO kv_store (key, value) VALUES ('a', '1')"));
    }
    auto database = open_app_database(temp.path());
    ASSERT_TRUE(database) << database.error().chain_text();
    DbGuard connection = database->lock();
    // Opening has already run the migrations, so a further run with the same list finds nothing to
    // do and reports no versions.
    auto again = run_migrations(*connection, embedded_migrations());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(count_rows(*connection, "kv_store"), 1);
    // One history row for each of versions 1, 2, 3, 4, 6 and 7; a second application would have
    // raised the count.
    EXPECT_EQ(count_rows(*connection, "schema_migration_history"), 6);
}

TEST(AppDatabaseTest, ForeignKeysAreEnforcedAndCascade) {
    TempDir temp = make_temp_dir();
    auto database = open_app_database(temp.path());
    ASSERT_TRUE(database);
    DbGuard connection = database->lock();
    // Three 16-byte ids, each of one repeated byte, so they cannot be mistaken for one another.
    const Bytes account = Bytes(16, 0xa1);
    const Bytes vault = Bytes(16, 0xb1);
    const Bytes item = Bytes(16, 0xc1);

    // No vault has this id yet, so the foreign key refuses the row. The same insert succeeds
    // further down once the account and the vault exist, which shows that the missing parent was
    // the reason.
    auto orphan = connection->execute(
        "INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, x'00', 't', 't')", item,
        vault);
    ASSERT_FALSE(orphan);
    EXPECT_NE(orphan.error().message().find("FOREIGN KEY"), std::string::npos) << orphan.error().message();

    // Parents go in first: the account, then the vault that refers to it, then the item in that
    // vault.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
        "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
        "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
        account));
    ASSERT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'00', x'00')",
                                    vault, account));
    ASSERT_TRUE(connection->execute(
        "INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, x'00', 't', 't')", item,
        vault));
    ASSERT_TRUE(connection->execute(
        "INSERT INTO scoped_kv_store (key, account_id, value) VALUES ('active_vault_id', ?1, '\"x\"')", account));
    // Only the account is deleted by hand. Its vaults go with it, and the items follow through
    // their vault, as they hold no account id of their own; the scoped value goes through its
    // account_id.
    ASSERT_TRUE(connection->execute("DELETE FROM accounts WHERE id = ?1", account));
    EXPECT_EQ(count_rows(*connection, "vaults"), 0);
    EXPECT_EQ(count_rows(*connection, "vault_items"), 0);
    EXPECT_EQ(count_rows(*connection, "scoped_kv_store"), 0);
}

TEST(AppDatabaseTest, OpeningFailsWithThePathWhenTheFileCannotBeOpened) {
    TempDir temp = make_temp_dir();
    std::filesystem::create_directories(temp / "app.sqlite");  // a directory where the file should be
    auto database = open_app_database(temp.path());
    ASSERT_FALSE(database);
    // message() is the outermost text alone, here the path; the SQLite cause beneath it shows in
    // chain_text().
    EXPECT_EQ(database.error().message(), "open " + (temp / "app.sqlite").string());
}

TEST(AppDatabaseTest, OpeningFailsWhenTheDirectoryCannotBeCreated) {
    TempDir temp = make_temp_dir();
    {
        std::FILE* file = std::fopen((temp / "plain-file").c_str(), "w");
        std::fclose(file);
    }
    // A regular file stands where a parent directory is needed, so creation fails whatever rights
    // the user running the test has.
    auto database = open_app_database(temp / "plain-file" / "data");
    ASSERT_FALSE(database);
    EXPECT_NE(database.error().message().find("create directory"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::shared::db

#include "ui_framework/test_app.hpp"

namespace quorvane::shared::db {
namespace {

TEST(InitializeAppDatabaseTest, InstallsTheGlobalOrFailsWithTheWholeCause) {
    auto temp = quorvane_testing::TempDir::create("quorvane-init-");
    ASSERT_TRUE(temp);
    ui::TestApp test;
    ASSERT_TRUE(initialize_app_database(test.app(), temp->path()));
    ASSERT_TRUE(test.app().has_global<AppDatabase>());
    // The insert goes through the installed global and needs kv_store, so it shows that the
    // database was migrated before it was installed.
    EXPECT_TRUE(db_conn(test.app())->execute("INSERT INTO kv_store (key, value) VALUES ('k', '1')"));

    // A second application, because the first already holds the global and could not show that a
    // failed start installs none.
    ui::TestApp other;
    // Creates a directory under the database's file name, which SQLite cannot open as a file.
    std::filesystem::create_directories(*temp / "broken" / "app.sqlite");
    auto failed = initialize_app_database(other.app(), *temp / "broken");
    ASSERT_FALSE(failed);
    // The cause as it is: the start-up puts its reason in front, once.
    EXPECT_EQ(failed.error().chain_text(),
              "open " + (*temp / "broken" / "app.sqlite").string() + ": unable to open database file");
    EXPECT_FALSE(other.app().has_global<AppDatabase>());
}

}  // namespace
}  // namespace quorvane::shared::db
