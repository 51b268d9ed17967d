/*
 * Runs the key-value functions against a real application database in a fresh temporary directory.
 * Values are stored as JSON text and read back as a requested type; a read yields a Result around
 * an optional, which keeps a failure apart from a missing key. Plain entries live in one table,
 * while scoped ones belong to an account row and depend on it. The functions work on a connection
 * the caller has locked, so a test can hold one guard over several calls, whereas the fixture's
 * helpers lock for themselves.
 */
#include "quorvane/shared/kv/kv_store.hpp"

#include <gtest/gtest.h>

#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::kv {
namespace {

using db::Bytes;
using db::Statement;

class KvStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-kv-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        auto database = db::open_app_database(temp_->path());
        ASSERT_TRUE(database) << database.error().chain_text();
        database_ = std::move(*database);
    }

    // A scoped entry needs an account row to refer to. The values are fillers and the user name is
    // the same each time, so only the id tells accounts apart. A failed ASSERT here ends this
    // helper, not the calling test.
    void add_account(const Uuid& id) {
        ASSERT_TRUE(database_.lock()->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'ann', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            id));
    }

    // The table name is formatted into the statement because SQL cannot bind a name as a
    // parameter. The lock lasts for this one statement.
    std::int64_t rows(std::string_view table) {
        return *database_.lock()->query_row(fmt::format("SELECT count(*) FROM {}", table),
                                            [](const Statement& r) { return r.column_int64(0); });
    }

    // Declared before the database so that it is destroyed after it: the files are closed while
    // their directory still exists.
    std::optional<quorvane_testing::TempDir> temp_;
    db::AppDatabase database_;
};

TEST_F(KvStoreTest, WriteInsertsThenReplacesInPlace) {
    const Uuid account = Uuid::parse("0191a3b4-0000-7000-8000-000000000001").value();
    auto connection = database_.lock();
    ASSERT_TRUE(write_with_conn(*connection, "active_account", account));
    // Reads the column directly to pin the stored form: a UUID is kept as a JSON string, quotes
    // included.
    EXPECT_EQ(*connection->query_row("SELECT value FROM kv_store WHERE key = 'active_account'",
                                     [](const Statement& r) { return r.column_text(0); }),
              "\"0191a3b4-0000-7000-8000-000000000001\"");
    auto read = read_with_conn<Uuid>(*connection, "active_account");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, account);

    const Uuid other = Uuid::new_v7();
    ASSERT_TRUE(write_with_conn(*connection, "active_account", other));
    EXPECT_EQ(**read_with_conn<Uuid>(*connection, "active_account"), other);
}

TEST_F(KvStoreTest, MissingKeyIsNoneAndDeletingItSucceeds) {
    auto connection = database_.lock();
    auto read = read_with_conn<std::string>(*connection, "absent");
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
    EXPECT_TRUE(delete_with_conn(*connection, "absent"));
    ASSERT_TRUE(write_with_conn(*connection, "k", std::string("v")));
    ASSERT_TRUE(delete_with_conn(*connection, "k"));
    EXPECT_FALSE(*read_with_conn<std::string>(*connection, "k"));
}

TEST_F(KvStoreTest, NullOrUnreadableValueIsAnErrorNotNone) {
    auto connection = database_.lock();
    // Written with plain SQL because write_with_conn would store proper JSON. The three rows fail
    // for different reasons: an SQL NULL, text that does not parse, and valid JSON of the wrong
    // type.
    ASSERT_TRUE(
        connection->execute("INSERT INTO kv_store (key, value) VALUES ('null', NULL), ('text', 'not json'), "
                            "('number', '5')"));
    auto null_value = read_with_conn<std::string>(*connection, "null");
    ASSERT_FALSE(null_value);
    EXPECT_EQ(null_value.error().message(), "Invalid column type Null at index: 0, name: value");
    EXPECT_FALSE(read_with_conn<std::string>(*connection, "text"));
    auto wrong_type = read_with_conn<std::string>(*connection, "number");
    ASSERT_FALSE(wrong_type);
    EXPECT_EQ(wrong_type.error().message(), "invalid type: integer, expected a string");
}

TEST_F(KvStoreTest, ScopedEntriesAreIndependentPerAccountAndGoWithTheAccount) {
    const Uuid ann = Uuid::new_v7();
    const Uuid bob = Uuid::new_v7();
    add_account(ann);
    add_account(bob);
    {
        // This guard is confined to a block so that it is released before rows() takes the lock
        // itself.
        auto connection = database_.lock();
        const Uuid vault_a = Uuid::new_v7();
        const Uuid vault_b = Uuid::new_v7();
        ASSERT_TRUE(write_with_conn_scoped(*connection, "active_vault_id", ann, vault_a));
        ASSERT_TRUE(write_with_conn_scoped(*connection, "active_vault_id", bob, vault_b));
        // Replaces ann's value with the one bob has. With both equal, deleting bob's entry shows
        // that rows are matched by account and not by value.
        ASSERT_TRUE(write_with_conn_scoped(*connection, "active_vault_id", ann, vault_b));
        EXPECT_EQ(**read_with_conn_scoped<Uuid>(*connection, "active_vault_id", ann), vault_b);
        EXPECT_EQ(**read_with_conn_scoped<Uuid>(*connection, "active_vault_id", bob), vault_b);
        ASSERT_TRUE(delete_with_conn_scoped(*connection, "active_vault_id", bob));
        EXPECT_FALSE(*read_with_conn_scoped<Uuid>(*connection, "active_vault_id", bob));
        EXPECT_TRUE(*read_with_conn_scoped<Uuid>(*connection, "active_vault_id", ann));
        EXPECT_TRUE(delete_with_conn_scoped(*connection, "never", bob));
    }
    EXPECT_EQ(rows("scoped_kv_store"), 1);
    // No key-value function is called here: removing the account is enough to make the database
    // drop its last entry.
    ASSERT_TRUE(database_.lock()->execute("DELETE FROM accounts WHERE id = ?1", ann));
    EXPECT_EQ(rows("scoped_kv_store"), 0);
}

TEST_F(KvStoreTest, ScopedWriteForUnknownAccountFails) {
    auto connection = database_.lock();
    // The id is never added as an account. SQLite enforces foreign keys only on connections where
    // that is switched on, so this also shows that the opened database has it on.
    auto written = write_with_conn_scoped(*connection, "active_vault_id", Uuid::new_v7(), std::string("x"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace quorvane::shared::kv
