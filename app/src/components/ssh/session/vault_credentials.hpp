#pragma once
// Turning a vault host into what a session logs in with and the host keys it trusts. Shared by the SSH tab builder
// and the public-key install.

#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/credentials.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"

namespace quorvane::components::ssh::session {

using services::vault::types::SshHost;
using services::vault::types::SshIdentity;
using services::vault::types::SshKey;
using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;

// The host's login as the session needs it, looked up in the vault's identities and keys. The errors are those of
// the credential resolution ("SSH key reference {} was not found", "SSH identity reference {} was not found",
// "SSH identity {} has no password or key"), unchanged; a host that logs in with the SSH agent gives
// `kAgentLoginUnavailable` until the session engine speaks to the agent.
inline constexpr std::string_view kAgentLoginUnavailable = "Sign-in with the SSH agent is not available yet.";
quorvane_core::Result<quorvane_core::ssh::Credentials> resolve_auth_from_items(
    const SshHost& host, const std::vector<VaultItem<SshIdentity>>& identities,
    const std::vector<VaultItem<SshKey>>& keys);

// Every known-host item as the session's trusted-key entry (host name, key type, fingerprint, port), order kept.
std::vector<quorvane_core::ssh::KnownHost> known_hosts_from_items(const std::vector<VaultItem<SshKnownHost>>& items);

}  // namespace quorvane::components::ssh::session
