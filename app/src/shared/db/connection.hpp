#pragma once
// A thin RAII layer over one SQLite connection: `Connection` owns the handle, `Statement` a prepared statement with
// typed binding and column reading, `Transaction` a "BEGIN DEFERRED" that rolls back unless committed.
//
// Errors carry SQLite's own message. Nothing here locks: the application serialises all use of the one connection
// with its own mutex (app_database.hpp), so the connection is opened without SQLite's serialisation.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::shared::db {

using quorvane_core::Error;
using quorvane_core::Result;
using Bytes = std::vector<std::uint8_t>;

// The error a query that must return a row gives when it returns none.
inline constexpr std::string_view kQueryReturnedNoRows = "Query returned no rows";

// The error for a column whose stored type is not the one asked for, e.g. a NULL read as text.
Error invalid_column_type_error(int index, std::string_view name, std::string_view stored_type);

// Marker for binding SQL NULL.
struct Null {};

namespace detail {
// A prepared statement kept by its connection for reuse; lent to one `Statement` at a time.
struct CachedStatement {
    sqlite3_stmt* handle = nullptr;
    bool lent = false;
};
}  // namespace detail

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          db_(other.db_),
          cached_(std::exchange(other.cached_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Parameters are numbered from 1, as in "?1".
    Result<void> bind(int index, Null);
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::span<const std::uint8_t> blob);
    Result<void> bind(int index, const Bytes& blob) { return bind(index, std::span<const std::uint8_t>(blob)); }
    // UUIDs are stored as their 16 bytes.
    Result<void> bind(int index, const quorvane_core::Uuid& id) {
        return bind(index, std::span<const std::uint8_t>(id.span()));
    }
    template <typename T>
    Result<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, Null{});
    }
    // Any other type binds through a free function `bind_value(Statement&, int, const T&)` found by lookup.
    template <typename T>
    requires requires(Statement& s, int i, const T& v) { bind_value(s, i, v); }
    Result<void> bind(int index, const T& value) { return bind_value(*this, index, value); }

    // Binds every argument in order to ?1, ?2, ...
    template <typename... Args>
    Result<void> bind_all(const Args&... args) {
        Result<void> result;
        int index = 0;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // Advances to the next row: true when a row is available, false when the statement is done.
    Result<bool> step();
    // Runs the statement to completion, ignoring any rows.
    Result<void> run();
    Result<void> reset();

    int column_count() const;
    std::string column_name(int index) const;
    // The stored type of the column in the current row: "Null", "Integer", "Real", "Text" or "Blob".
    std::string_view column_type_name(int index) const;
    bool column_is_null(int index) const;

    Result<std::int64_t> column_int64(int index) const;
    Result<bool> column_bool(int index) const;
    Result<std::string> column_text(int index) const;
    Result<Bytes> column_blob(int index) const;
    // A 16-byte blob read as a UUID.
    Result<quorvane_core::Uuid> column_uuid(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    Result<std::optional<Bytes>> column_optional_blob(int index) const;

    sqlite3_stmt* handle() const { return handle_; }

private:
    friend class Connection;
    Statement(sqlite3_stmt* handle, sqlite3* db, detail::CachedStatement* cached = nullptr)
        : handle_(handle), db_(db), cached_(cached) {}
    // Finalises an own statement; resets a borrowed one and hands it back to the cache.
    void release() noexcept;
    Result<void> check_bind(int rc) const;

    sqlite3_stmt* handle_ = nullptr;
    sqlite3* db_ = nullptr;
    detail::CachedStatement* cached_ = nullptr;
};

class Connection {
public:
    // Opens (creating when missing) the database file read-write ("open <path>" over SQLite's reason when it cannot,
    // a file it may only read included), URI names, no SQLite serialisation, extended codes, busy timeout 5000 ms.
    static Result<Connection> open(const std::filesystem::path& path);

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), cache_(std::move(other.cache_)) {}
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    // Runs one or more statements separated by ";" without parameters.
    Result<void> execute_batch(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // As `prepare`, reusing the statement prepared for the same text earlier when it is not in use. `execute`,
    // `query` and `query_row` go through it, so a statement run per item of a batch is parsed once.
    Result<Statement> prepare_cached(std::string_view sql);

    // Prepares, binds and runs one statement; returns the number of rows it changed.
    template <typename... Args>
    Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
        auto statement = prepare_cached(sql);
        if (!statement) return std::unexpected(statement.error());
        if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(bound.error());
        if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
        return changes();
    }

    // Prepares and binds a query and returns it positioned before its first row.
    template <typename... Args>
    Result<Statement> query(std::string_view sql, const Args&... args) {
        auto statement = prepare_cached(sql);
        if (!statement) return statement;
        if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(bound.error());
        return statement;
    }

    // Runs a query and hands its first row to `read`; no row fails with "Query returned no rows".
    template <typename Read, typename... Args>
    auto query_row(std::string_view sql, Read&& read, const Args&... args)
        -> decltype(read(std::declval<const Statement&>())) {
        auto statement = query(sql, args...);
        if (!statement) return std::unexpected(statement.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(Error(std::string(kQueryReturnedNoRows)));
        return read(*statement);
    }

    // Like `query_row`, but no row is an empty optional rather than an error.
    template <typename Read, typename... Args>
    auto query_optional_row(std::string_view sql, Read&& read, const Args&... args)
        -> Result<std::optional<typename decltype(read(std::declval<const Statement&>()))::value_type>> {
        using Value = typename decltype(read(std::declval<const Statement&>()))::value_type;
        auto statement = query(sql, args...);
        if (!statement) return std::unexpected(statement.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<Value>();
        auto value = read(*statement);
        if (!value) return std::unexpected(value.error());
        return std::optional<Value>(std::move(*value));
    }

    // Runs a query and hands each row to `read`, collecting the values in row order; the first failure is returned.
    template <typename Read, typename... Args>
    auto query_rows(std::string_view sql, Read&& read, const Args&... args)
        -> Result<std::vector<typename decltype(read(std::declval<const Statement&>()))::value_type>> {
        using Value = typename decltype(read(std::declval<const Statement&>()))::value_type;
        auto statement = query(sql, args...);
        if (!statement) return std::unexpected(statement.error());
        std::vector<Value> values;
        while (true) {
            auto row = statement->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return values;
            auto value = read(*statement);
            if (!value) return std::unexpected(value.error());
            values.push_back(std::move(*value));
        }
    }

    std::int64_t changes() const;
    // True while a transaction is open on this connection.
    bool in_transaction() const;
    sqlite3* handle() const { return handle_; }

private:
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    void close() noexcept;

    sqlite3* handle_ = nullptr;
    // Statement texts to their prepared statements; bounded, since a few texts are built at run time.
    std::unordered_map<std::string, std::unique_ptr<detail::CachedStatement>> cache_;
};

// A transaction begun with "BEGIN DEFERRED". Destroying it without `commit` rolls it back; the rollback is issued only
// while a transaction is still open, and an error of the rollback itself is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection);

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() { rollback(); }

    Connection& connection() { return *connection_; }
    // Commits; a failed "COMMIT" rolls back and returns the commit error.
    Result<void> commit();
    void rollback();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_ = nullptr;
};

}  // namespace quorvane::shared::db
