#pragma once
// libssh, opened on the program's first use of SSH (see libssh_library.cpp).

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::ssh {

// Opens libssh once and binds every function the program calls: "libssh.so.4 cannot be loaded: {reason}" or
// "libssh.so.4 is too old: it has no {function}" when SSH cannot be used (also logged, once).
Result<void> open_libssh();

}  // namespace quorvane_core::ssh
