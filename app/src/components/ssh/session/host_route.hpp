#pragma once
// The way to a vault host and what its session carries besides the shell: the jump host it names (another vault host,
// which may name one of its own), whether the user's agent goes along, and its port-forwarding rules. The vault
// host's fields map onto `HostRoute`; the session's jump hosts are resolved from it here.

#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session {

struct HostRoute {
    std::optional<quorvane_core::Uuid> jump_host_id;  // another vault host to go through; none: connect directly
    bool forward_agent = false;                       // off unless the host says so
    std::vector<quorvane_core::ssh::ForwardRule> forwards;
};

// The route a vault host describes: its jump host, whether its agent goes along, and its forwarding rules (local
// listeners bind where the rule says, 127.0.0.1 unless it names another address).
HostRoute host_route(const services::vault::types::VaultItem<services::vault::types::SshHost>& host);

// The jump hosts of `host`, first (the one connected to first) to last, each with its own login. Follows each host's
// jump host through `hosts`; a chain that loops ("Jump hosts form a loop: a -> b -> a") or names a host not in the
// vault ("The jump host of {name} is not in the vault.") is refused, and a jump host's login that does not resolve
// fails with its own error, naming that host.
quorvane_core::Result<std::vector<quorvane_core::ssh::JumpHost>> resolve_jump_hosts(
    const services::vault::types::VaultItem<services::vault::types::SshHost>& host,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshHost>>& hosts,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshIdentity>>& identities,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshKey>>& keys);

}  // namespace quorvane::components::ssh::session
