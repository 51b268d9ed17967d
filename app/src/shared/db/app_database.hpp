#pragma once
// The application's one database connection: "app.sqlite" in the application-data directory, opened once at start-up,
// migrated, and kept in the `AppDatabase` global behind a mutex for the rest of the run. Every user takes it with
// `db_conn`, holds the guard for one operation or one transaction, and drops it.

#include <filesystem>
#include <memory>
#include <mutex>

#include "quorvane/shared/db/connection.hpp"

namespace ui {
class App;
}

namespace quorvane::shared::db {

inline constexpr std::string_view kDatabaseFileName = "app.sqlite";

struct SharedConnection {
    std::mutex mutex;  // guards `connection`: SQLite's own serialisation is off
    Connection connection;
};

// The locked connection; the lock is released when the guard is destroyed.
class DbGuard {
public:
    // A lock that cannot be taken leaves no safe way on: the program stops with "failed to lock database connection".
    explicit DbGuard(SharedConnection& shared);
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_; }
    Connection& get() const { return *connection_; }

private:
    std::unique_lock<std::mutex> lock_;
    Connection* connection_;
};

// Global: a shared handle to the mutex around the one open connection.
struct AppDatabase {
    std::shared_ptr<SharedConnection> shared;

    DbGuard lock() const { return DbGuard(*shared); }
};

// Opens "app.sqlite" in `directory` (creating the directory and the file when missing), runs the connection's PRAGMA
// batch (foreign keys on, write-ahead log) and the migrations.
Result<AppDatabase> open_app_database(const std::filesystem::path& directory);

// The start-up step: resolves the application-data directory, opens the database there and installs `AppDatabase`.
// A failure is returned as it is, naming the file and SQLite's reason; the program must not go on without it.
Result<void> initialize_app_database(ui::App& app);
Result<void> initialize_app_database(ui::App& app, const std::filesystem::path& directory);

// Locks the connection of the installed `AppDatabase` global.
DbGuard db_conn(ui::App& app);

}  // namespace quorvane::shared::db
