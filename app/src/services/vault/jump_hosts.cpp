/*
 * Follows the jump host links between hosts to build a connection path, to find loops and to tell
 * whether one host may serve as another's jump host. A single walk collects the hops and records
 * why it stopped; `jump_host_chain` treats a loop and a missing host as errors, `jump_host_loop`
 * only the loop. `may_jump_through` does its own walk over ids. No state is kept between calls.
 */
#include "quorvane/services/vault/jump_hosts.hpp"

#include <algorithm>

namespace quorvane::services::vault {

using types::SshHost;
using types::Uuid;
using types::VaultItem;

namespace {

// The result points into the caller's span and is valid only as long as the hosts behind it are.
const VaultItem<SshHost>* find_host(std::span<const VaultItem<SshHost>> hosts, const Uuid& id) {
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const auto& item) { return item.id == id; });
    return found == hosts.end() ? nullptr : &*found;
}

}  // namespace

namespace {

// The walk from the host outwards (each host names the one before it): the hops met, and the error that ended it.
struct Walk {
    std::vector<VaultItem<SshHost>> hops;
    // At most one of `loop` and `missing` is set, as either ends the walk; with both empty the
    // chain reached a host without a jump host.
    std::optional<quorvane_core::Error> loop;
    std::optional<quorvane_core::Error> missing;
};

Walk walk_jump_hosts(std::span<const VaultItem<SshHost>> hosts, const VaultItem<SshHost>& host) {
    Walk walk;
    // `seen` and `names` grow together, so one index means the same host in both. The starting
    // host has index 0, so a host that names itself is caught in the first round.
    std::vector<Uuid> seen{host.id};
    std::vector<std::string> names{host.content.name};
    std::optional<Uuid> next_id = host.content.jump_host_id;
    while (next_id) {
        const auto repeated = std::find(seen.begin(), seen.end(), *next_id);
        if (repeated != seen.end()) {
            // Hosts before the repeated one are left out of the message. For D -> A -> B -> A,
            // `start` is 1 and the text becomes "A -> B -> A".
            const auto start = static_cast<std::size_t>(repeated - seen.begin());
            std::string text;
            for (std::size_t i = start; i < names.size(); ++i) text += names[i] + " -> ";
            walk.loop = quorvane_core::Error::format("Jump hosts form a loop: {}{}", text, names[start]);
            return walk;
        }
        const VaultItem<SshHost>* next = find_host(hosts, *next_id);
        if (next == nullptr) {
            walk.missing = quorvane_core::Error::format("The jump host of {} is not in the vault.", names.back());
            return walk;
        }
        walk.hops.push_back(*next);
        seen.push_back(*next_id);
        names.push_back(next->content.name);
        next_id = next->content.jump_host_id;
    }
    return walk;
}

}  // namespace

quorvane_core::Result<std::vector<VaultItem<SshHost>>> jump_host_chain(std::span<const VaultItem<SshHost>> hosts,
                                                                       const VaultItem<SshHost>& host) {
    Walk walk = walk_jump_hosts(hosts, host);
    if (walk.loop) return std::unexpected(std::move(*walk.loop));
    if (walk.missing) return std::unexpected(std::move(*walk.missing));
    // The walk meets the nearest hop first, but dialling starts at the farthest. If T goes through
    // B and B through A, the hops [B, A] become [A, B].
    std::reverse(walk.hops.begin(), walk.hops.end());
    return std::move(walk.hops);
}

std::optional<quorvane_core::Error> jump_host_loop(std::span<const VaultItem<SshHost>> hosts,
                                                   const VaultItem<SshHost>& host) {
    return walk_jump_hosts(hosts, host).loop;
}

bool may_jump_through(std::span<const VaultItem<SshHost>> hosts, const Uuid& host, const Uuid& candidate) {
    if (candidate == host) return false;
    const VaultItem<SshHost>* start = find_host(hosts, candidate);
    if (start == nullptr) return false;
    std::vector<Uuid> seen{candidate};
    const VaultItem<SshHost>* current = start;
    while (current->content.jump_host_id) {
        const Uuid next = *current->content.jump_host_id;
        // Accepting this candidate would close a loop: if B already jumps through A, B is refused
        // as the jump host of A.
        if (next == host) return false;
        // A loop that does not pass through `host` is the candidate's own fault; it is no place to jump through.
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) return false;
        seen.push_back(next);
        current = find_host(hosts, next);
        // Unlike an unknown candidate, a host missing further along is accepted, as the chain ends
        // there without reaching `host`.
        if (current == nullptr) return true;
    }
    return true;
}

}  // namespace quorvane::services::vault
