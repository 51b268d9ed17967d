#pragma once
// Importing the hosts of the user's SSH configuration into the vault: the review (each concrete alias with what it
// resolves to, the key file it logs in with, and what cannot come along) and the vault changes for the aliases the
// user chose (their keys as key items, their ProxyJump hops as jump hosts, their agent forwarding and forwards).
// Reading runs off the UI thread; nothing here touches the application.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/ssh_config/ssh_config.hpp"
#include "quorvane/services/vault/item_store.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane_core/keys/key_data.hpp"

namespace quorvane::services::ssh_config {

// A key file an IdentityFile names, read for the import. Its text lives only as long as the review.
struct IdentityKey {
    std::filesystem::path path;
    std::string label;  // "~/.ssh/id_ed25519"
    std::string private_key;
    quorvane_core::keys::DerivedKeyData data;
};

struct ConfigHostRow {
    ResolvedHost host;
    std::optional<std::size_t> key;  // the first identity file that reads, an index into the review's keys
    std::vector<std::string> notes;  // identity files that were not read, and why
    bool in_vault = false;           // the vault has a host of this name already: not chosen at first
};

struct ConfigReview {
    std::string label;       // the configuration file as messages name it
    std::string local_user;  // who a hop without a user logs in as
    std::vector<ConfigHostRow> hosts;
    std::vector<IdentityKey> keys;
    std::vector<PatternBlock> pattern_blocks;
    std::vector<UnrepresentedLine> unrepresented;
};

// Resolves the configuration at `path` and reads the key files its aliases name (each file once). `vault_host_names`
// marks the aliases the vault holds already. Errors are read_ssh_config's.
quorvane_core::Result<ConfigReview> prepare_ssh_config_review(const std::filesystem::path& path, std::string_view label,
                                                              const LocalContext& context,
                                                              const std::vector<std::string>& vault_host_names);

// The user's ~/.ssh/config, as prepare_ssh_config_review reads it.
quorvane_core::Result<ConfigReview> prepare_local_ssh_config_review(const std::vector<std::string>& vault_host_names);

// A row's line under its alias: "deploy@web.example.com:2222 · key ~/.ssh/id_web · via bastion · agent forwarding ·
// 1 forward" ("SSH agent" instead of a key when no key file reads).
std::string resolved_summary(const ConfigReview& review, const ConfigHostRow& row);

// What the user chose: the rows (indexes into the review's hosts) and the passphrases typed for encrypted keys
// (indexes into its keys). An encrypted key without a passphrase is left out: its hosts log in with the agent.
struct ConfigImportChoice {
    std::vector<std::size_t> rows;
    std::map<std::size_t, std::string> passphrases;
};

// The encrypted keys the chosen rows (and the hosts their jump hosts need) log in with.
std::vector<std::size_t> keys_needing_passphrase(const ConfigReview& review, const std::vector<std::size_t>& rows);

// The vault changes of an import: one key item per key file (or the vault's key of the same fingerprint), one host
// per chosen alias, and one per ProxyJump hop the chosen hosts go through (an alias of the file, or the vault's host
// of that name, or a new host for a hop the file does not name). Each host jumps through the last hop of its list,
// and each hop through the one before it unless it names a jump host of its own. A passphrase that does not open its
// key fails with "The passphrase does not open {label}". Runs on any thread.
struct ConfigImport {
    std::vector<services::vault::VaultMutation> changes;
    std::size_t hosts = 0;  // new hosts among the changes
    std::size_t keys = 0;   // new keys among the changes
};
quorvane_core::Result<ConfigImport> build_ssh_config_import(const ConfigReview& review,
                                                            const ConfigImportChoice& choice,
                                                            const services::vault::VaultItems& vault,
                                                            const std::string& local_user);

}  // namespace quorvane::services::ssh_config
