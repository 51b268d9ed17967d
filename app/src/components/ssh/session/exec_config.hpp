#pragma once
// Session settings of an SSH tab (and of the public-key install) for one host.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_core/ssh/session.hpp"
#include "terminal_ui/runtime/ssh_backend.hpp"

namespace quorvane::components::ssh::session {

// A fresh random session key, generation 0, "xterm-256color", 80 x 24 cells and 0 x 0 pixels, keep-alive every 3 s
// with a limit of 1, shell on; the known hosts in the given order.
quorvane_core::ssh::SessionConfig core_exec_config(const std::string& host, std::uint16_t port,
                                                   quorvane_core::ssh::Credentials credentials,
                                                   const std::vector<quorvane_core::ssh::KnownHost>& known_hosts);

// A random version-4 UUID in lower-case hyphenated form.
std::string random_uuid_v4();

// The pixel size of a window change, as the terminal runtime's SSH backend computes it.
using terminal_ui::runtime::pixel_size;

}  // namespace quorvane::components::ssh::session
