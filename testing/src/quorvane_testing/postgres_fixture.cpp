/*
 * Runs a throwaway PostgreSQL server as a child process, reached through a Unix socket in its
 * temporary directory. start finds the programs, chooses the command prefix that sets the user,
 * runs initdb, spawns the server and polls until it answers; url, query and create_database then
 * go through that socket. pid_ is the state that ties this together: above zero it marks a server
 * still to be ended, and stop resets it, so the destructor can call stop again without harm.
 */
#include "quorvane_testing/postgres_fixture.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// The newest installed server's programs.
Result<std::filesystem::path> postgres_bin_dir() {
    const std::filesystem::path root = "/usr/lib/postgresql";
    std::error_code error;
    int newest = -1;
    // With an error code passed in, a missing directory gives an empty range instead of an
    // exception, and newest stays -1.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c) != 0; }))
            continue;
        // Compared as numbers, since as text "9" would sort after "16". A version directory
        // without initdb does not count.
        if (std::filesystem::exists(entry.path() / "bin" / "initdb")) newest = std::max(newest, std::stoi(name));
    }
    if (newest < 0) return fail("PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb): run scripts/install");
    return root / std::to_string(newest) / "bin";
}

// Keeps the characters a URL allows unescaped and writes every other byte as % and two hex digits:
// /tmp/pg-1 becomes %2Ftmp%2Fpg-1. The unsigned char keeps bytes above 127 within the range
// isalnum accepts.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<PostgresCluster>> PostgresCluster::start() {
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster());
    auto bin = postgres_bin_dir();
    if (!bin) return std::unexpected(bin.error());
    cluster->bin_ = *bin;
    auto dir = TempDir::create("quorvane-pg-");
    if (!dir) return std::unexpected(dir.error().context("cannot make the cluster's directory"));
    cluster->dir_.emplace(std::move(*dir));
    const std::filesystem::path& root = cluster->dir_->path();
    // From "/": the programs look at their working directory, which the cluster's user may not be allowed to read.
    cluster->run_as_ = {"env", "-C", "/"};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) return fail("no \"nobody\" user to run PostgreSQL as");
        // Has to come before initdb, which creates the data directory in here as that user; the
        // server later puts its socket here too.
        if (::chown(root.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return failf("cannot give {} to nobody: {}", root.string(), std::strerror(errno));
        // The kernel clears a parent-death signal when a process changes its user id, so one set
        // before setpriv would be lost. --pdeathsig sets it as part of the switch.
        cluster->run_as_ = {"setpriv",
                            "--reuid",
                            std::to_string(nobody->pw_uid),
                            "--regid",
                            std::to_string(nobody->pw_gid),
                            "--clear-groups",
                            "--pdeathsig",
                            "TERM",
                            "env",
                            "-C",
                            "/"};
    }
    const auto as_cluster_user = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), cluster->run_as_.begin(), cluster->run_as_.end());
        return argv;
    };
    const std::string data = (root / "data").string();
    // With --locale=C text sorts by byte value and with -E UTF8 the encoding is fixed, so results
    // do not depend on the machine's locale.
    if (auto made = run_program(as_cluster_user({(cluster->bin_ / "initdb").string(), "-D", data, "-U", "postgres",
                                                 "--auth=trust", "-E", "UTF8", "--no-sync", "--locale=C"}));
        !made) {
        return std::unexpected(made.error().context("initdb failed"));
    }
    ChildSpec spec;
    spec.argv = as_cluster_user({(cluster->bin_ / "postgres").string(), "-D", data, "-c", "listen_addresses=", "-c",
                                 "unix_socket_directories=" + root.string(), "-c", "fsync=off", "-c",
                                 "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=100"});
    spec.log = root / "postgres.log";
    auto pid = spawn_child(spec);
    if (!pid) return std::unexpected(pid.error().context("cannot start postgres"));
    cluster->pid_ = *pid;
    bool exited = false;
    const bool ready = poll_until(
        [&] {
            // A server that dies during start-up ends the wait at once instead of using up the 60
            // s. poll_until then returns true as well, which is why exited is tested separately
            // below.
            exited = child_exited(cluster->pid_);
            if (exited) return true;
            return run_process({(cluster->bin_ / "pg_isready").string(), "-q", "-h", root.string(), "-U", "postgres"})
                       .status == 0;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    if (!ready || exited) {
        (void)cluster->stop();
        return failf("postgres {} ({})", exited ? "exited before it took connections" : "did not take connections",
                     read_file(root / "postgres.log"));
    }
    return cluster;
}

std::string PostgresCluster::url(std::string_view database) const {
    // The host part before the slash is empty, so the host parameter decides; libpq takes a value
    // that starts with a slash as a socket directory.
    return fmt::format("postgresql://postgres@/{}?host={}", database, percent_encoded(socket_dir().string()));
}

Result<std::string> PostgresCluster::query(std::string_view database, std::string_view sql) const {
    // -X keeps a user's psqlrc from changing the output, and -A with -t leaves bare rows: SELECT 1
    // prints just 1. Several statements in one text run as a single transaction, which CREATE
    // DATABASE refuses to be part of.
    return run_program({(bin_ / "psql").string(), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                        socket_dir().string(), "-U", "postgres", "-d", std::string(database), "-c", std::string(sql)});
}

Result<std::string> PostgresCluster::create_database(std::string_view name) const {
    // The name goes into the SQL unquoted, and PostgreSQL folds unquoted names to lower case:
    // "Test" would create test, while the returned URL would still say Test.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        }))
        return failf("\"{}\" is not a database name the fixture makes", name);
    // CREATE DATABASE needs a connection to an existing database; initdb always makes one called
    // postgres.
    if (auto made = query("postgres", fmt::format("CREATE DATABASE {}", name)); !made)
        return std::unexpected(made.error());
    return url(name);
}

Result<void> PostgresCluster::stop() {
    if (pid_ <= 0) return {};
    const pid_t pid = pid_;
    // Reset before the signal, so running() is false and a second call returns at once even when
    // this shutdown ends in a kill.
    pid_ = -1;
    // SIGINT is postgres's fast shutdown; SIGTERM (stop_child's) would wait for every client to leave.
    ::kill(pid, SIGINT);
    const ChildEnd end = stop_child(pid, std::chrono::seconds(20));
    if (end.killed) return fail("postgres did not stop within 20 s and was killed");
    return {};
}

PostgresCluster::~PostgresCluster() { (void)stop(); }

}  // namespace quorvane_testing
