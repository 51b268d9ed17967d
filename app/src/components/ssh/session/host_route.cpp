/*
 * Translates a vault host into what the SSH session needs to reach it and to forward ports. One
 * function copies the host's own fields and keeps the jump host only as an id; the other follows
 * such ids through the vault and attaches a login to each hop. Nothing here connects: the results
 * are plain values, and the first hop that can't be resolved ends the work with an error.
 */
#include "quorvane/components/ssh/session/host_route.hpp"

#include <fmt/format.h>

#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane/services/vault/jump_hosts.hpp"

namespace quorvane::components::ssh::session {

namespace qssh = quorvane_core::ssh;
using services::vault::types::PortForward;
using services::vault::types::PortForwardKind;
using services::vault::types::SshHost;
using services::vault::types::VaultItem;

namespace {

// There is no default case, so a compiler can warn when a new kind is missing here; until it is
// handled, such a kind would be treated as Local.
qssh::ForwardRule::Kind rule_kind(PortForwardKind kind) {
    switch (kind) {
        case PortForwardKind::Remote:
            return qssh::ForwardRule::Kind::Remote;
        case PortForwardKind::Dynamic:
            return qssh::ForwardRule::Kind::Dynamic;
        case PortForwardKind::Local:
            break;
    }
    return qssh::ForwardRule::Kind::Local;
}

}  // namespace

HostRoute host_route(const VaultItem<SshHost>& host) {
    HostRoute route;
    route.jump_host_id = host.content.jump_host_id;
    route.forward_agent = host.content.agent_forwarding;
    route.forwards.reserve(host.content.port_forwards.size());
    for (std::size_t i = 0; i < host.content.port_forwards.size(); ++i) {
        // A rule without a target, as a dynamic one may be, gets an empty host and port 0.
        const PortForward& forward = host.content.port_forwards[i];
        // A rule's place in the host's list names it to the session: the list is the host's as the tab opened.
        route.forwards.push_back(qssh::ForwardRule{fmt::format("forward-{}", i), rule_kind(forward.kind),
                                                   forward.bind_address, forward.bind_port,
                                                   forward.target_host.value_or(""), forward.target_port.value_or(0)});
    }
    return route;
}

quorvane_core::Result<std::vector<qssh::JumpHost>> resolve_jump_hosts(
    const VaultItem<SshHost>& host, const std::vector<VaultItem<SshHost>>& hosts,
    const std::vector<VaultItem<services::vault::types::SshIdentity>>& identities,
    const std::vector<VaultItem<services::vault::types::SshKey>>& keys) {
    // The chain comes back in connection order, and the loop below keeps it, so a hop's index is
    // its place on the way to the host.
    auto hops = services::vault::jump_host_chain(hosts, host);
    if (!hops) return std::unexpected(std::move(hops.error()));
    std::vector<qssh::JumpHost> chain;
    chain.reserve(hops->size());
    for (const VaultItem<SshHost>& hop : *hops) {
        auto credentials = resolve_auth_from_items(hop.content, identities, keys);
        if (!credentials) {
            // The hop's name goes into the message because a chain can hold several logins, and
            // the bare error wouldn't say which one failed.
            return quorvane_core::fail(credentials.error().context(
                fmt::format("jump host {}: {}", hop.content.name, credentials.error().message())));
        }
        chain.push_back(qssh::JumpHost{hop.content.hostname, hop.content.port, std::move(*credentials)});
    }
    return chain;
}

}  // namespace quorvane::components::ssh::session
