/*
 * Runs the SQL behind the typed key-value templates, moving JSON text in and out of the two tables
 * without parsing it. Writes try an UPDATE first and fall back to an INSERT when it changed no
 * row. These are separate statements, so they rely on the caller holding the connection
 * throughout. The scoped forms match on the account id as well as the key, which keeps accounts
 * with the same key apart.
 */
#include "quorvane/shared/kv/kv_store.hpp"

namespace quorvane::shared::kv {

using quorvane_core::fail;

namespace detail {
namespace {

Result<std::string> first_text(const db::Statement& statement) { return statement.column_text(0); }

// The UPDATE has already run by the time this is entered, being evaluated as an argument, while
// the INSERT waits in the lambda and runs only when no row was changed.
Result<void> changed_or_insert(Result<std::int64_t> updated, auto insert) {
    if (!updated) {
        return fail(updated.error());
    }
    if (*updated > 0) {
        return {};
    }
    auto inserted = insert();
    if (!inserted) {
        return fail(inserted.error());
    }
    return {};
}

}  // namespace

Result<std::optional<std::string>> read_text(Connection& connection, std::string_view key) {
    return connection.query_optional_row("SELECT value FROM kv_store WHERE key = ?", first_text, key);
}

Result<std::optional<std::string>> read_text_scoped(Connection& connection, std::string_view key,
                                                    const Uuid& account_id) {
    return connection.query_optional_row("SELECT value FROM scoped_kv_store WHERE key = ? AND account_id = ?",
                                         first_text, key, account_id);
}

Result<void> write_text(Connection& connection, std::string_view key, std::string_view text) {
    // The two statements number their parameters differently: the value is ?1 in the UPDATE but ?2
    // in the INSERT, so the arguments change places.
    return changed_or_insert(connection.execute("UPDATE kv_store SET value = ?1 WHERE key = ?2", text, key), [&] {
        return connection.execute("INSERT INTO kv_store (key, value) VALUES (?1, ?2)", key, text);
    });
}

Result<void> write_text_scoped(Connection& connection, std::string_view key, const Uuid& account_id,
                               std::string_view text) {
    return changed_or_insert(
        connection.execute("UPDATE scoped_kv_store SET value = ?1 WHERE key = ?2 AND account_id = ?3", text, key,
                           account_id),
        [&] {
            return connection.execute("INSERT INTO scoped_kv_store (key, account_id, value) VALUES (?1, ?2, ?3)", key,
                                      account_id, text);
        });
}

}  // namespace detail

Result<void> delete_with_conn(Connection& connection, std::string_view key) {
    // The count of removed rows is dropped, so 0 is as good as 1 and only a failed statement is an
    // error.
    auto deleted = connection.execute("DELETE FROM kv_store WHERE key = ?", key);
    if (!deleted) {
        return fail(deleted.error());
    }
    return {};
}

Result<void> delete_with_conn_scoped(Connection& connection, std::string_view key, const Uuid& account_id) {
    auto deleted = connection.execute("DELETE FROM scoped_kv_store WHERE key = ? AND account_id = ?", key, account_id);
    if (!deleted) {
        return fail(deleted.error());
    }
    return {};
}

}  // namespace quorvane::shared::kv
