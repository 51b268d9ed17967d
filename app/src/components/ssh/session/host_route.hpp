#pragma once
// The way to a vault host and what its session carries besides the shell: the jump host it names (another vault host,
// which may name one of its own), whether the user's agent goes along, and its port-forwarding rules. The vault
// host's fields map onto `HostRoute`; the session's jump hosts are resolved from it here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The route a vault host describes. The vault host carries no route fields yet: every host connects directly, without
// the agent and without forwards, until its jump host, agent forwarding and rules map onto `HostRoute` here.
HostRoute host_route(const services::vault::types::VaultItem<services::vault::types::SshHost>& host);

// Reads a host's route (from the vault host's fields).
using RouteOf = std::function<HostRoute(const services::vault::types::VaultItem<services::vault::types::SshHost>&)>;

inline constexpr std::string_view kJumpHostMissing = "The jump host of {} is not in the vault";
inline constexpr std::string_view kJumpHostLoop = "The jump hosts of {} lead back to {}";

// The jump hosts of `host`, first (the one connected to first) to last, each with its own login. Follows each host's
// jump host through `hosts`; a chain that comes back to a host already on it is refused ("The jump hosts of {} lead
// back to {}"), as is a jump host that is not in the vault; a jump host's login that does not resolve fails with its
// own error, naming that host.
quorvane_core::Result<std::vector<quorvane_core::ssh::JumpHost>> resolve_jump_hosts(
    const services::vault::types::VaultItem<services::vault::types::SshHost>& host,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshHost>>& hosts,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshIdentity>>& identities,
    const std::vector<services::vault::types::VaultItem<services::vault::types::SshKey>>& keys,
    const RouteOf& route_of);

}  // namespace quorvane::components::ssh::session
