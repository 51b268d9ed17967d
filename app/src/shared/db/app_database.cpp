#include "quorvane/shared/db/app_database.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane/shared/db/migrations.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::shared::db {

using quorvane_core::fail;

namespace {

constexpr std::string_view kConnectionPragmas = "PRAGMA foreign_keys = ON;PRAGMA journal_mode = WAL;";

// The migrations commit one transaction each, and a fresh profile applies all of them before the first window: with
// every commit synced to disk that is a flush per migration on the way to the window. In WAL mode a commit that is
// not synced can be lost to a power cut but never corrupts the file (an unsynced migration is applied again at the
// next start), and the next synced commit makes them durable with it; so the migrations run unsynced and the
// connection syncs every commit again afterwards.
constexpr std::string_view kMigrationPragmas = "PRAGMA synchronous = NORMAL;";
constexpr std::string_view kAfterMigrationPragmas = "PRAGMA synchronous = FULL;";

}  // namespace

Result<AppDatabase> open_app_database(const std::filesystem::path& directory) {
    if (auto created = ensure_private_directory(directory); !created) {
        return fail(created.error());
    }
    const std::filesystem::path path = directory / kDatabaseFileName;
    // The database is made (or narrowed) to 0600 before SQLite opens it: SQLite gives the "-wal" and "-shm" files it
    // creates the mode of the database file. Those left by an earlier run are narrowed too.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path file = path.string() + suffix;
        if (auto narrowed = *suffix == '\0' ? ensure_private_file(file) : restrict_private_file(file); !narrowed) {
            return fail(narrowed.error());
        }
    }
    auto connection = Connection::open(path);
    if (!connection) {
        return fail(connection.error());
    }
    // The first statements are where a file that is no database shows it: each step's error names the file.
    if (auto configured = connection->execute_batch(kConnectionPragmas); !configured) {
        return fail(configured.error().context(fmt::format("configure {}", path.string())));
    }
    if (auto relaxed = connection->execute_batch(kMigrationPragmas); !relaxed) {
        return fail(relaxed.error().context(fmt::format("configure {}", path.string())));
    }
    if (auto migrated = run_migrations(*connection, embedded_migrations()); !migrated) {
        return fail(migrated.error().context(fmt::format("migrate {}", path.string())));
    }
    if (auto synced = connection->execute_batch(kAfterMigrationPragmas); !synced) {
        return fail(synced.error().context(fmt::format("configure {}", path.string())));
    }
    auto shared = std::make_shared<SharedConnection>();
    shared->connection = std::move(*connection);
    return AppDatabase{std::move(shared)};
}

Result<void> initialize_app_database(ui::App& app, const std::filesystem::path& directory) {
    auto database = open_app_database(directory);
    if (!database) {
        return fail(database.error());
    }
    app.set_global<AppDatabase>(std::move(*database));
    return {};
}

Result<void> initialize_app_database(ui::App& app) {
    auto directory = app_data_dir();
    if (!directory) {
        return fail(directory.error());
    }
    return initialize_app_database(app, *directory);
}

DbGuard::DbGuard(SharedConnection& shared) : connection_(&shared.connection) {
    try {
        lock_ = std::unique_lock<std::mutex>(shared.mutex);
    } catch (const std::system_error& error) {
        QLOG_ERROR("quorvane::shared::db", "failed to lock database connection: {}", error.what());
        quorvane_core::log::flush();
        std::fprintf(stderr, "failed to lock database connection\n");
        std::abort();
    }
}

DbGuard db_conn(ui::App& app) { return app.global<AppDatabase>().lock(); }

}  // namespace quorvane::shared::db
