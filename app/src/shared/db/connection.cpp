/*
 * Wraps SQLite's C calls in owning objects and turns its result codes into errors. A Connection
 * prepares statements, which are then bound, stepped and read column by column; on release a
 * cached one goes back to the connection's cache and any other is finalised. A Statement holds raw
 * pointers to the database handle and its cache entry, so a cached one must be gone before its
 * Connection closes. Transaction issues its BEGIN, COMMIT and ROLLBACK as SQL text on the same
 * connection.
 */
#include "quorvane/shared/db/connection.hpp"

#include <fmt/format.h>

namespace quorvane::shared::db {
namespace {

Error sqlite_error(sqlite3* db, int rc) {
    // The connection's message describes its latest failure, so it is used only while the recorded
    // code is still this one; otherwise the general text for the code is given.
    if (db != nullptr && sqlite3_errcode(db) == rc) {
        return Error(sqlite3_errmsg(db));
    }
    return Error(sqlite3_errstr(rc));
}

}  // namespace

Error invalid_column_type_error(int index, std::string_view name, std::string_view stored_type) {
    return Error::format("Invalid column type {} at index: {}, name: {}", stored_type, index, name);
}

// ---- Statement ----

void Statement::release() noexcept {
    // Resetting ends the read a half-stepped query would keep open, and clearing the bindings
    // keeps this run's values out of the next. An empty or moved-from Statement takes the other
    // branch, where finalising null does nothing.
    if (cached_ != nullptr) {
        sqlite3_reset(handle_);
        sqlite3_clear_bindings(handle_);
        cached_->lent = false;
    } else {
        sqlite3_finalize(handle_);
    }
    handle_ = nullptr;
    cached_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far must be handed back before its pointers are overwritten, or
        // its cache entry would stay lent for good.
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        db_ = other.db_;
        cached_ = std::exchange(other.cached_, nullptr);
    }
    return *this;
}

Statement::~Statement() { release(); }

Result<void> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) {
        return std::unexpected(sqlite_error(db_, rc));
    }
    return {};
}

Result<void> Statement::bind(int index, Null) { return check_bind(sqlite3_bind_null(handle_, index)); }

Result<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(handle_, index, value));
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer need not outlive
    // this call.
    return check_bind(sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // A zero-length blob is still a blob, not NULL: SQLite binds NULL for a null pointer.
    static const std::uint8_t kEmpty = 0;
    const void* data = blob.empty() ? &kEmpty : blob.data();
    return check_bind(sqlite3_bind_blob64(handle_, index, data, blob.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(sqlite_error(db_, rc));
}

Result<void> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return {};
        }
    }
}

Result<void> Statement::reset() {
    // SQLite's own reset keeps bindings, so they are cleared separately and the parameters must be
    // bound again. After a failed step, sqlite3_reset returns that step's error once more.
    sqlite3_clear_bindings(handle_);
    return check_bind(sqlite3_reset(handle_));
}

int Statement::column_count() const { return sqlite3_column_count(handle_); }

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(handle_, index);
    return name != nullptr ? name : "";
}

std::string_view Statement::column_type_name(int index) const {
    switch (sqlite3_column_type(handle_, index)) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(handle_, index) == SQLITE_NULL; }

Result<std::int64_t> Statement::column_int64(int index) const {
    // The stored type is checked first because SQLite would convert silently, reading NULL or the
    // text "abc" as 0.
    if (sqlite3_column_type(handle_, index) != SQLITE_INTEGER) {
        return std::unexpected(invalid_column_type_error(index, column_name(index), column_type_name(index)));
    }
    return sqlite3_column_int64(handle_, index);
}

Result<bool> Statement::column_bool(int index) const {
    auto value = column_int64(index);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value != 0;
}

Result<std::string> Statement::column_text(int index) const {
    if (sqlite3_column_type(handle_, index) != SQLITE_TEXT) {
        return std::unexpected(invalid_column_type_error(index, column_name(index), column_type_name(index)));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
    // The byte count is asked for after the text pointer, since fetching the text may convert it;
    // using the count keeps embedded zero bytes.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
}

Result<Bytes> Statement::column_blob(int index) const {
    const int type = sqlite3_column_type(handle_, index);
    // Text is accepted as well and yields its bytes.
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
        return std::unexpected(invalid_column_type_error(index, column_name(index), column_type_name(index)));
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, index));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_, index));
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty vector.
    return data == nullptr ? Bytes{} : Bytes(data, data + size);
}

Result<quorvane_core::Uuid> Statement::column_uuid(int index) const {
    // Stricter than column_blob, which would let a UUID written as text through.
    if (sqlite3_column_type(handle_, index) != SQLITE_BLOB) {
        return std::unexpected(invalid_column_type_error(index, column_name(index), column_type_name(index)));
    }
    auto bytes = column_blob(index);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return quorvane_core::Uuid::from_bytes(*bytes);
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    // Only NULL becomes an empty optional; a column of another wrong type, such as an integer, is
    // still an error.
    if (column_is_null(index)) {
        return std::nullopt;
    }
    return column_text(index);
}

Result<std::optional<Bytes>> Statement::column_optional_blob(int index) const {
    if (column_is_null(index)) {
        return std::nullopt;
    }
    return column_blob(index);
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path) {
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    Connection connection(handle);  // closes the handle on every path below that fails
    if (rc != SQLITE_OK) {
        return std::unexpected(sqlite_error(handle, rc).context(fmt::format("open {}", path.string())));
    }
    // Asked for reading and writing, SQLite quietly settles for reading a file it may not write; every write would
    // fail later, far from the cause. Refused here, in SQLite's own words.
    if (sqlite3_db_readonly(handle, "main") == 1) {
        return std::unexpected(Error(sqlite3_errstr(SQLITE_READONLY)).context(fmt::format("open {}", path.string())));
    }
    // From here on codes carry their detail: a unique violation is 2067, not 19, and 2067 & 0xff
    // gives 19 back.
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 5000);
    return connection;
}

void Connection::close() noexcept {
    // Cached statements belong to the connection and go first, because sqlite3_close_v2 keeps the
    // database open until its last statement is finalised.
    for (auto& [sql, cached] : cache_) {
        sqlite3_finalize(cached->handle);
    }
    cache_.clear();
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        // The entries sit behind unique_ptr, so moving the map leaves the pointers held by lent
        // statements valid.
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() { close(); }

Result<void> Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise. It stops at the
    // first failing statement; earlier ones keep their effect unless a transaction is open.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        Error error(message != nullptr ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed because the text may lack a terminating zero. Only the first statement
    // in it is compiled.
    const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(sqlite_error(handle_, rc));
    }
    return Statement(statement, handle_);
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
    constexpr std::size_t kCacheLimit = 128;
    const std::string key(sql);
    if (auto found = cache_.find(key); found != cache_.end()) {
        if (!found->second->lent) {
            found->second->lent = true;
            return Statement(found->second->handle, handle_, found->second.get());
        }
        return prepare(sql);  // the cached one is in use further up the stack
    }
    // A full cache evicts nothing: with 128 texts held, a new one is prepared afresh on each call
    // and finalised by its Statement.
    if (cache_.size() >= kCacheLimit) {
        return prepare(sql);
    }
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(sqlite_error(handle_, rc));
    }
    // The entry starts out lent, as it goes straight to the caller. Its address is taken before
    // the move and stays valid when the map rehashes.
    auto cached = std::make_unique<detail::CachedStatement>(detail::CachedStatement{statement, true});
    detail::CachedStatement* entry = cached.get();
    cache_.emplace(key, std::move(cached));
    return Statement(statement, handle_, entry);
}

// Counts rows changed directly by the latest INSERT, UPDATE or DELETE, without those changed by
// triggers or foreign key actions.
std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection) {
    // DEFERRED takes no lock until the first read or write. SQLite does not nest transactions, so
    // a second begin on the connection fails.
    if (auto begun = connection.execute_batch("BEGIN DEFERRED"); !begun) {
        return std::unexpected(begun.error());
    }
    return Transaction(connection);
}

Result<void> Transaction::commit() {
    // Null after a commit, a rollback or a move.
    if (connection_ == nullptr) {
        return quorvane_core::fail("transaction already finished");
    }
    auto committed = connection_->execute_batch("COMMIT");
    if (!committed) {
        // A COMMIT can fail and leave the transaction open, for instance when the database is
        // busy; without this the connection would stay inside it.
        rollback();
        return committed;
    }
    connection_ = nullptr;
    return {};
}

void Transaction::rollback() {
    // SQLite may already have rolled back by itself after an error such as a full disk, and
    // ROLLBACK would then fail.
    if (connection_ != nullptr && connection_->in_transaction()) {
        (void)connection_->execute_batch("ROLLBACK");
    }
    // Cleared in either case, so the destructor's later call does nothing.
    connection_ = nullptr;
}

}  // namespace quorvane::shared::db
