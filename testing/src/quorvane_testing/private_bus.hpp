#pragma once
// A private D-Bus message bus for tests: a dbus-daemon of the session type listening on a socket in a directory of
// the test's, with no service directories (nothing is activated on demand), so only what the test starts is on it.
//
// `start` returns once the daemon printed its address; the destructor stops the daemon. Tests point a client at
// `address()` (DBUS_SESSION_BUS_ADDRESS, or an explicit connection) and play the desktop with `emit_signal`.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

class PrivateBus {
public:
    // A bus whose configuration, socket and log are kept in `dir`; the daemon's whole environment is `environment`
    // (the test's own when none is given).
    static quorvane_core::Result<std::unique_ptr<PrivateBus>> start(
        const std::filesystem::path& dir, std::optional<std::vector<std::string>> environment = std::nullopt);
    // A bus in a temporary directory of its own, removed with it.
    static quorvane_core::Result<std::unique_ptr<PrivateBus>> start();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();

    // As DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& address() const noexcept { return address_; }
    pid_t pid() const noexcept { return pid_; }
    // Whether the daemon has ended (it is reaped then).
    bool has_exited() { return child_exited(pid_); }
    // What the daemon wrote to stderr so far.
    std::string log() const;

    // Broadcasts a signal from a dbus-send process of its own (another client of the bus): `object_path`,
    // "interface.Member" and dbus-send's typed arguments ("boolean:true"). Returns once dbus-send has handed the
    // message to the bus.
    quorvane_core::Result<void> emit_signal(const std::string& object_path, const std::string& interface_member,
                                            const std::vector<std::string>& arguments = {}) const;

private:
    PrivateBus() = default;

    std::optional<TempDir> own_dir_;
    std::filesystem::path dir_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace quorvane_testing
