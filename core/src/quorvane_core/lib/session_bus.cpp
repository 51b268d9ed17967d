/*
 * Reads the process environment on each call; unset and empty both give false.
 */
#include "quorvane_core/lib/session_bus.hpp"

#include <cstdlib>

namespace quorvane_core::session_bus {

bool address_set() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && *address != '\0';
}

}  // namespace quorvane_core::session_bus
