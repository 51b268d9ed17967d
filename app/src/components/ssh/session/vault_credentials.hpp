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
// "SSH identity {} has no password or key"), unchanged. A host that logs in with the SSH agent gets the agent of
// this program's environment (SSH_AUTH_SOCK, read now); an agent that is absent or holds no keys is the login's error
// ("No SSH agent is running (SSH_AUTH_SOCK is not set)", "The SSH agent holds no keys (add one with ssh-add)").
quorvane_core::Result<quorvane_core::ssh::Credentials> resolve_auth_from_items(
    const SshHost& host, const std::vector<VaultItem<SshIdentity>>& identities,
    const std::vector<VaultItem<SshKey>>& keys);

// Every known-host item as the session's trusted-key entry (host name, key type, fingerprint, port), order kept.
std::vector<quorvane_core::ssh::KnownHost> known_hosts_from_items(const std::vector<VaultItem<SshKnownHost>>& items);

}  // namespace quorvane::components::ssh::session
