#pragma once
// Session settings of an SSH tab (and of the public-key install) for one host.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session {

// A fresh random session key, generation 0, "xterm-256color", 80 x 24 cells and 0 x 0 pixels, keep-alive every 3 s
// with a limit of 1, shell on; the known hosts in the given order.
quorvane_core::ssh::SessionConfig core_exec_config(const std::string& host, std::uint16_t port,
                                                   quorvane_core::ssh::Credentials credentials,
                                                   const std::vector<quorvane_core::ssh::KnownHost>& known_hosts);

// A random version-4 UUID in lower-case hyphenated form.
std::string random_uuid_v4();

// Pixel size from cells and cell size: the single-precision product with its fraction dropped, 0 for negative or NaN,
// 4294967295 above the 32-bit range.
std::uint32_t pixel_size(std::uint16_t cells, float cell_size);

}  // namespace quorvane::components::ssh::session
