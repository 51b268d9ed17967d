/*
 * Converts vault items into the SSH core's own types, with ids as strings, so that the core can
 * resolve a login from plain records. A password, key or identity login is looked up in temporary
 * record lists; an agent login returns early, before any of those lists is built. The temporaries
 * are wiped once the lookup has produced its result. Known hosts are converted one for one.
 */
#include "quorvane/components/ssh/session/vault_credentials.hpp"

#include "quorvane_core/ssh/agent.hpp"

namespace quorvane::components::ssh::session {

namespace qssh = quorvane_core::ssh;
using services::vault::types::SshHostAuth;

quorvane_core::Result<qssh::Credentials> resolve_auth_from_items(const SshHost& host,
                                                                 const std::vector<VaultItem<SshIdentity>>& identities,
                                                                 const std::vector<VaultItem<SshKey>>& keys) {
    qssh::HostAuthentication authentication;
    if (const auto* password = std::get_if<SshHostAuth::Password>(&host.auth.value)) {
        authentication.value = qssh::HostAuthentication::Password{password->username, password->password};
    } else if (const auto* key = std::get_if<SshHostAuth::Key>(&host.auth.value)) {
        authentication.value = qssh::HostAuthentication::Key{key->username, key->key_id.to_string()};
    } else if (const auto* agent = std::get_if<SshHostAuth::Agent>(&host.auth.value)) {
        // Nothing to look up: the agent holds the keys, and the login asks it for them.
        return qssh::Credentials{qssh::Credentials::Agent{agent->username, qssh::agent_socket_from_environment()}};
    } else {
        // The last alternative is taken without a test: std::get throws std::bad_variant_access if
        // a further login kind is added without a branch of its own.
        const auto& identity = std::get<SshHostAuth::Identity>(host.auth.value);
        authentication.value = qssh::HostAuthentication::Identity{identity.identity_id.to_string()};
    }

    std::vector<qssh::IdentityRecord> identity_records;
    identity_records.reserve(identities.size());
    for (const auto& item : identities) {
        std::optional<std::string> key_id;
        // An identity without a key stays without one, so the lookup can tell it apart from one
        // that refers to a missing key.
        if (item.content.key_id) {
            key_id = item.content.key_id->to_string();
        }
        identity_records.push_back(
            qssh::IdentityRecord{item.id.to_string(), item.content.username, item.content.password, std::move(key_id)});
    }

    std::vector<qssh::KeyRecord> key_records;
    key_records.reserve(keys.size());
    for (const auto& item : keys) {
        key_records.push_back(qssh::KeyRecord{item.id.to_string(), item.content.private_key, item.content.passphrase});
    }

    // The lookup reads the records, so it has to finish before the wipes below; they run whether
    // it succeeds or fails.
    auto resolved = qssh::resolve_credentials(authentication, identity_records, key_records);
    // The copies of passwords, keys and passphrases made for the lookup are not needed any more.
    for (auto& record : identity_records) {
        if (record.password) {
            qssh::wipe(*record.password);
        }
    }
    for (auto& record : key_records) {
        qssh::wipe(record.private_key);
        if (record.passphrase) {
            qssh::wipe(*record.passphrase);
        }
    }
    // Only a password login puts a secret into the authentication itself; the key and identity
    // kinds hold just names and ids.
    if (auto* password = std::get_if<qssh::HostAuthentication::Password>(&authentication.value)) {
        qssh::wipe(password->password);
    }
    return resolved;
}

std::vector<qssh::KnownHost> known_hosts_from_items(const std::vector<VaultItem<SshKnownHost>>& items) {
    std::vector<qssh::KnownHost> known_hosts;
    known_hosts.reserve(items.size());
    for (const auto& item : items) {
        known_hosts.push_back(
            qssh::KnownHost{item.content.hostname, item.content.key_type, item.content.fingerprint, item.content.port});
    }
    return known_hosts;
}

}  // namespace quorvane::components::ssh::session
