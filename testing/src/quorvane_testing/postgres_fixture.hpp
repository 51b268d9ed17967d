#pragma once
// A private PostgreSQL cluster for tests: `initdb` into a temporary directory, the server listening on a Unix socket
// in that directory only (no TCP port), without flushes to disk (a crash of the machine is not what a test tests),
// stopped and removed when the object goes. The programs are Debian's `postgresql` package's newest version
// (/usr/lib/postgresql/VERSION/bin).
//
// `initdb` refuses to run as root, and the tests run as root: the cluster then runs as the unprivileged user
// "nobody" (through setpriv), its directory given to that user. Every client connects as the superuser "postgres",
// trusted on the socket.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

class PostgresCluster {
public:
    // Makes and starts the cluster; waits until it takes connections.
    static quorvane_core::Result<std::unique_ptr<PostgresCluster>> start();

    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster();

    // The directory of the server's socket.
    const std::filesystem::path& socket_dir() const { return dir_->path(); }
    // A connection URL for `database` as libpq and node-postgres take it ("postgresql://postgres@/NAME?host=DIR").
    std::string url(std::string_view database) const;
    // Makes a database (a name of lower-case ASCII letters, digits and "_") and gives its URL.
    quorvane_core::Result<std::string> create_database(std::string_view name) const;
    // Runs one SQL text with psql against `database` and gives what it printed (unaligned, tuples only).
    quorvane_core::Result<std::string> query(std::string_view database, std::string_view sql) const;

    bool running() const { return pid_ > 0; }
    // A fast shutdown (open sessions are ended); fails when the server had to be killed. Stopping twice does nothing.
    quorvane_core::Result<void> stop();

private:
    PostgresCluster() = default;

    std::optional<TempDir> dir_;
    std::filesystem::path bin_;
    std::vector<std::string> run_as_;  // the command prefix that runs a program as the cluster's user, from "/"
    pid_t pid_ = -1;
};

}  // namespace quorvane_testing
