#pragma once
// Ports on 127.0.0.1 for daemons a test starts (sshd, openssl's test server) and for checks that a server listens or
// has let its port go.

#include <netinet/in.h>

#include <cstdint>
#include <utility>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_testing {

// The address 127.0.0.1:`port` (0: the kernel picks a port at bind).
sockaddr_in loopback_address(std::uint16_t port);

// A TCP socket listening on 127.0.0.1 at a port the kernel picks, and that port: for a test's own server.
quorvane_core::Result<std::pair<int, std::uint16_t>> listen_on_loopback();

// A TCP connection to 127.0.0.1:`port`, or -1 when nothing accepts it.
int connect_loopback(std::uint16_t port);

// A port nothing listens on right now, as the kernel hands out for port 0. Another process may take it before the
// daemon binds it: a fixture that starts one on it tries again with another port when the daemon gives up.
quorvane_core::Result<std::uint16_t> free_loopback_port();

// Whether something accepts connections on 127.0.0.1:`port` right now.
bool accepts_connections(std::uint16_t port);

// Whether a fresh socket can bind 127.0.0.1:`port` with SO_REUSEADDR, as a restarted daemon would.
bool port_free(std::uint16_t port);

}  // namespace quorvane_testing
