#include "quorvane/components/ssh/session/host_route.hpp"

#include <algorithm>

#include "quorvane/components/ssh/session/vault_credentials.hpp"

namespace quorvane::components::ssh::session {

namespace qssh = quorvane_core::ssh;
using services::vault::types::SshHost;
using services::vault::types::VaultItem;

HostRoute host_route(const VaultItem<SshHost>&) { return HostRoute{}; }

quorvane_core::Result<std::vector<qssh::JumpHost>> resolve_jump_hosts(
    const VaultItem<SshHost>& host, const std::vector<VaultItem<SshHost>>& hosts,
    const std::vector<VaultItem<services::vault::types::SshIdentity>>& identities,
    const std::vector<VaultItem<services::vault::types::SshKey>>& keys, const RouteOf& route_of) {
    std::vector<qssh::JumpHost> chain;
    std::vector<quorvane_core::Uuid> seen{host.id};
    const VaultItem<SshHost>* at = &host;
    for (;;) {
        const auto next_id = route_of(*at).jump_host_id;
        if (!next_id) break;
        if (std::find(seen.begin(), seen.end(), *next_id) != seen.end()) {
            const auto again =
                std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.id == *next_id; });
            return quorvane_core::failf(fmt::runtime(kJumpHostLoop), host.content.name,
                                        again != hosts.end() ? again->content.name : host.content.name);
        }
        const auto next = std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.id == *next_id; });
        if (next == hosts.end()) {
            return quorvane_core::failf(fmt::runtime(kJumpHostMissing), at->content.name);
        }
        auto credentials = resolve_auth_from_items(next->content, identities, keys);
        if (!credentials) {
            return quorvane_core::fail(credentials.error().context(
                fmt::format("jump host {}: {}", next->content.name, credentials.error().message())));
        }
        chain.push_back(qssh::JumpHost{next->content.hostname, next->content.port, std::move(*credentials)});
        seen.push_back(*next_id);
        at = &*next;
    }
    // Found from the server backwards: the session connects to the farthest first.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace quorvane::components::ssh::session
