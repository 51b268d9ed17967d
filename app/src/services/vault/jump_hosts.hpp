#pragma once
// The chain of jump hosts a host's connection goes through, read from the vault's hosts. Saving refuses a chain that
// loops; the session builder reads the chain to open each hop in turn.

#include <optional>
#include <span>
#include <vector>

#include "quorvane/services/vault/types.hpp"

namespace quorvane::services::vault {

// The hosts `host`'s connection passes through, in the order they are dialled (the first hop first, the host itself
// not included); empty when the host names no jump host. `host` is looked up by its own content, not by its entry in
// `hosts`, so an edited host that is not saved yet is judged as it would be saved.
// Errors: "The jump host of {name} is not in the vault." and "Jump hosts form a loop: {a} -> {b} -> {a}" (names as
// the hosts call themselves, the loop closed by the name it started from).
quorvane_core::Result<std::vector<types::VaultItem<types::SshHost>>> jump_host_chain(
    std::span<const types::VaultItem<types::SshHost>> hosts, const types::VaultItem<types::SshHost>& host);

// The loop error of `jump_host_chain`, or none when the chain ends (at a host without jump host, or at one missing from
// the vault: that is the session's error to report, not a reason to refuse a save).
std::optional<quorvane_core::Error> jump_host_loop(std::span<const types::VaultItem<types::SshHost>> hosts,
                                                   const types::VaultItem<types::SshHost>& host);

// Whether `candidate` may be `host`'s jump host: it is another host whose own chain never passes through `host`.
bool may_jump_through(std::span<const types::VaultItem<types::SshHost>> hosts, const types::Uuid& host,
                      const types::Uuid& candidate);

}  // namespace quorvane::services::vault
