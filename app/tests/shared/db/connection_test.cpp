/*
 * Runs the SQLite wrapper against a real file in a temporary directory and checks bound values,
 * error texts, transaction scope and the reuse of prepared statements. Every test starts with the
 * fixture's empty table t. Rows are read by stepping a statement: true means a current row whose
 * columns can be read, false means the end.
 */
#include "quorvane/shared/db/connection.hpp"

#include <gtest/gtest.h>

#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::shared::db {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-conn-");
        ASSERT_TRUE(dir);
        temp_.emplace(std::move(*dir));
        auto opened = Connection::open(*temp_ / "c.sqlite");
        ASSERT_TRUE(opened);
        connection_ = std::move(*opened);
        ASSERT_TRUE(connection_.execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, i INTEGER, b BLOB, v TEXT)"));
    }

    std::optional<quorvane_testing::TempDir> temp_;
    // Declared after temp_ and so destroyed before it, which closes the database file while its
    // directory is still there.
    Connection connection_;
};

TEST_F(ConnectionTest, BindsAndReadsEveryType) {
    const Bytes blob{0, 1, 2, 255};
    ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", "key", std::int64_t{-7}, blob, Null{}));
    ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", "empty", true, Bytes{},
                                    std::optional<std::string>("x")));
    // The order by k puts "empty" ahead of "key", so the row inserted second is read first.
    auto statement = connection_.query("SELECT k, i, b, v FROM t ORDER BY k");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(*statement->step());
    EXPECT_EQ(*statement->column_text(0), "empty");
    EXPECT_EQ(*statement->column_bool(1), true);
    // An empty blob stays a blob, not NULL.
    EXPECT_EQ(statement->column_type_name(2), "Blob");
    EXPECT_TRUE(statement->column_blob(2)->empty());
    // Two layers are unwrapped: the Result of the read, then the optional that stands for a
    // nullable column. For the NULL in the other row the read succeeds and holds nullopt, while
    // plain column_text turns the same NULL into an error.
    EXPECT_EQ(**statement->column_optional_text(3), "x");
    ASSERT_TRUE(*statement->step());
    EXPECT_EQ(*statement->column_int64(1), -7);
    EXPECT_EQ(*statement->column_blob(2), blob);
    EXPECT_EQ(*statement->column_optional_text(3), std::nullopt);
    auto null_text = statement->column_text(3);
    ASSERT_FALSE(null_text);
    EXPECT_EQ(null_text.error().message(), "Invalid column type Null at index: 3, name: v");
    EXPECT_FALSE(*statement->step());
}

TEST_F(ConnectionTest, QueryRowWithoutRowsFails) {
    // Arguments after the row callback are bound to the parameters, so "absent" becomes ?1. No
    // match is an error here, not an empty value.
    auto row = connection_.query_row(
        "SELECT i FROM t WHERE k = ?1", [](const Statement& r) { return r.column_int64(0); }, "absent");
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().message(), "Query returned no rows");
}

TEST_F(ConnectionTest, ExecuteReportsChangedRowsAndErrors) {
    ASSERT_TRUE(connection_.execute("INSERT INTO t (k) VALUES ('a'), ('b')"));
    EXPECT_EQ(*connection_.execute("UPDATE t SET i = 1"), 2);
    // Matching no row is a success with a count of 0, so a caller that needs a row to change has
    // to look at the count.
    EXPECT_EQ(*connection_.execute("UPDATE t SET i = 1 WHERE k = 'none'"), 0);
    auto duplicate = connection_.execute("INSERT INTO t (k) VALUES ('a')");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(), "UNIQUE constraint failed: t.k");
    // The fault shows up when the text is compiled, before any step.
    auto bad_sql = connection_.prepare("SELEC 1");
    ASSERT_FALSE(bad_sql);
    EXPECT_NE(bad_sql.error().message().find("syntax error"), std::string::npos);
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
    {
        // Leaving the block without commit destroys the transaction, and that rolls the insert
        // back.
        auto transaction = Transaction::begin(connection_);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection_.execute("INSERT INTO t (k) VALUES ('dropped')"));
        EXPECT_TRUE(connection_.in_transaction());
    }
    EXPECT_FALSE(connection_.in_transaction());
    {
        auto transaction = Transaction::begin(connection_);
        ASSERT_TRUE(connection_.execute("INSERT INTO t (k) VALUES ('kept')"));
        ASSERT_TRUE(transaction->commit());
    }
    auto keys = connection_.query("SELECT k FROM t");
    ASSERT_TRUE(*keys->step());
    // One row in the table: 'kept' was committed, and 'dropped' went with its transaction.
    EXPECT_EQ(*keys->column_text(0), "kept");
    EXPECT_FALSE(*keys->step());
}

// Statements are reused by text; one still being read must not be handed out again (nor reset under its reader).
TEST_F(ConnectionTest, ReusedStatementsDoNotDisturbAnOpenReader) {
    ASSERT_TRUE(connection_.execute("INSERT INTO t (k, i) VALUES ('a', 1), ('b', 2)"));
    constexpr std::string_view sql = "SELECT k FROM t WHERE i >= ?1 ORDER BY k";
    // With ?1 = 1 both rows match, so this reader stands on "a" with "b" still to come while the
    // inner query runs.
    auto outer = connection_.query(sql, 1);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(*outer->column_text(0), "a");
    {
        // Same text, bound to 2, so it yields "b" alone. Were it given the outer statement, the
        // new binding and reset would spoil the outer reader's position, and its next step could
        // not be relied on to give "b".
        auto inner = connection_.query(sql, 2);
        ASSERT_TRUE(inner);
        ASSERT_TRUE(*inner->step());
        EXPECT_EQ(*inner->column_text(0), "b");
    }
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(*outer->column_text(0), "b");
    EXPECT_FALSE(*outer->step());

    // Released statements come back reset, with no stale bindings.
    outer = Statement();
    // A leftover binding of 1 would give "a" as the first row here.
    auto again = connection_.query(sql, 2);
    ASSERT_TRUE(*again->step());
    EXPECT_EQ(*again->column_text(0), "b");
}

TEST_F(ConnectionTest, ReusedStatementsFollowSchemaChanges) {
    ASSERT_TRUE(connection_.execute("INSERT INTO t (k, i) VALUES ('a', 1)"));
    // Both calls use the same SQL text, so the second may get the statement prepared before the
    // ALTER TABLE. The star must then be expanded anew, giving 5 columns instead of 4. The
    // explicit return type wraps the plain count in the Result the callback returns.
    auto read = [&] {
        return connection_.query_row("SELECT * FROM t",
                                     [](const Statement& row) -> Result<int> { return row.column_count(); });
    };
    EXPECT_EQ(*read(), 4);
    ASSERT_TRUE(connection_.execute_batch("ALTER TABLE t ADD COLUMN extra TEXT"));
    EXPECT_EQ(*read(), 5);
}

}  // namespace
}  // namespace quorvane::shared::db
