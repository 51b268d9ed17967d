#pragma once
// Whether the desktop session's D-Bus is named in the environment (DBUS_SESSION_BUS_ADDRESS, not empty). Without it
// nothing asks for the session bus: the D-Bus libraries would launch a bus of the process's own (dbus-launch), which
// costs the start-up its time and has no portal, screen saver, file manager or secret service on it to answer.

namespace quorvane_core::session_bus {

bool address_set();

}  // namespace quorvane_core::session_bus
