#pragma once
// The desktop's screen-lock and sleep signals on D-Bus, for the lock watcher:
// - the session bus: "ActiveChanged" of org.freedesktop.ScreenSaver and of org.gnome.ScreenSaver, with true (the
//   screen saver, and with it the screen lock, came on);
// - the system bus: logind's "Lock" of this login session (org.freedesktop.login1.Session) and "PrepareForSleep"
//   of org.freedesktop.login1.Manager with true (the system is about to sleep).
// The signals are received on a thread of their own with its own Qt event loop; `on_lock` runs there and must only
// hand the event on. Needs the Qt application object (QCoreApplication or a subclass) to exist.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::device_privacy::platform {

struct LockSignalBuses {
    // Bus addresses; none: the user's session bus (DBUS_SESSION_BUS_ADDRESS) and the system bus.
    std::optional<std::string> session_bus;
    std::optional<std::string> system_bus;
    // The object path of this login session; none: asked from logind for this process.
    std::optional<std::string> login_session_path;
};

class SystemLockSignals {
public:
    // Starts listening and returns once every signal that can be subscribed to is (a bus or logind that cannot be
    // reached is logged and left out). Fails when there is no Qt application object or no bus could be reached.
    static quorvane_core::Result<std::unique_ptr<SystemLockSignals>> start(LockSignalBuses buses,
                                                                           std::function<void()> on_lock);

    SystemLockSignals(const SystemLockSignals&) = delete;
    SystemLockSignals& operator=(const SystemLockSignals&) = delete;
    // Stops the thread; no `on_lock` runs afterwards.
    ~SystemLockSignals();

    // How many of the subscribed signals arrived, whether they meant a lock or not (ActiveChanged(false) does not).
    std::uint64_t received() const;

    struct Listener;

private:
    SystemLockSignals() = default;
    std::unique_ptr<Listener> listener_;
};

}  // namespace quorvane::services::device_privacy::platform
