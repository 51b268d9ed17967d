#pragma once
// A private freedesktop Secret Service for tests: its own session bus (dbus-daemon with a configuration written into
// a temporary directory) and its own gnome-keyring-daemon serving only the secrets component, started with a random
// login password on stdin so that the login collection exists, is unlocked and is the default one. HOME and the XDG
// directories of the daemons point into the temporary directory, so the user's real keyring is never read or written.
//
// `start` returns once the bus name org.freedesktop.secrets is owned and its default collection is unlocked; the
// destructor stops both daemons and removes the directory. A test process killed outright takes the daemons along.
//
// The fixture does not touch the environment of the test process: point DBUS_SESSION_BUS_ADDRESS at `bus_address()`
// before anything in the process connects to the session bus (glib keeps the first connection for the process).

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/private_bus.hpp"

namespace quorvane_testing {

class SecretServiceFixture {
public:
    static quorvane_core::Result<std::unique_ptr<SecretServiceFixture>> start();

    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;
    ~SecretServiceFixture();

    // The private bus, as DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& bus_address() const noexcept { return bus_->address(); }
    // The keyring daemon's data directory (its XDG_DATA_HOME).
    std::filesystem::path data_home() const { return dir_ / "data"; }
    const std::filesystem::path& dir() const noexcept { return dir_; }
    // The login collection's password, which unlocks it again after a test locked it.
    const std::string& login_password() const noexcept { return password_; }
    pid_t bus_pid() const noexcept { return bus_->pid(); }
    pid_t keyring_pid() const noexcept { return keyring_pid_; }

    // Runs secret-tool (another Secret Service client, in its own process) against the private bus with `arguments`
    // and `input` on its stdin; returns its stdout, followed by its stderr when `with_stderr` is set (secret-tool
    // search prints the attributes there).
    quorvane_core::Result<std::string> secret_tool(const std::vector<std::string>& arguments,
                                                   const std::string& input = {}, bool with_stderr = false) const;

    // What the two daemons wrote to stderr so far.
    std::string log() const;

private:
    SecretServiceFixture() = default;
    quorvane_core::Result<void> start_bus();
    quorvane_core::Result<void> start_keyring();
    quorvane_core::Result<void> wait_until_ready();
    std::vector<std::string> daemon_environment() const;
    void stop();

    std::filesystem::path dir_;
    std::unique_ptr<PrivateBus> bus_;
    std::string password_;
    pid_t keyring_pid_ = -1;
};

}  // namespace quorvane_testing
