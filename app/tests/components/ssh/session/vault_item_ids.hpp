#pragma once
// What the tests of a session's vault items share: the names they use and fixed item ids.

#include <cstdint>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session::vault_item_ids {

namespace qssh = quorvane_core::ssh;
using quorvane_core::Uuid;
using services::vault::types::SshHost;
using services::vault::types::SshHostAuth;
using services::vault::types::VaultItem;

// The item id ending in `last`. Its first byte reads as upper-case hex digits ("AB") where a text that is not lower
// case would show them.
inline Uuid item_id(std::uint8_t last) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xAB;
    bytes[15] = last;
    return Uuid(bytes);
}

}  // namespace quorvane::components::ssh::session::vault_item_ids
