#pragma once
// The schema-migration runner: embedded named SQL scripts, each applied at most once, in ascending version order,
// each together with its history row in one transaction. An applied script whose name or text changed, an applied
// version the program does not know, or a hole below the highest applied version stops the run before anything is
// applied: the program must not guess at a schema it did not write.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/shared/db/connection.hpp"

namespace quorvane::shared::db {

struct Migration {
    std::int64_t version;
    std::string_view name;  // e.g. "init"; the full identifier is "V1__init"
    std::string_view sql;
};

// "V" + version + "__" + name.
std::string migration_identifier(const Migration& migration);

// The application's schema, oldest first.
std::span<const Migration> embedded_migrations();

// One row of the history table.
struct AppliedMigration {
    std::int64_t version;
    std::string name;
    std::string checksum;
};

Result<std::vector<AppliedMigration>> applied_migrations(Connection& connection);

// Checks the history against `migrations` (ascending versions) and applies every migration above the highest applied
// version. Returns the versions applied by this run.
Result<std::vector<std::int64_t>> run_migrations(Connection& connection, std::span<const Migration> migrations);

}  // namespace quorvane::shared::db
