/*
 * Turns a resolved SSH configuration into a review the user can choose from, and then into vault
 * mutations. Preparing the review loads the identity files through a cache and ties hosts to keys
 * by index. The caller collects rows, asks for the passphrases that keys_needing_passphrase
 * reports, and hands both to build_ssh_config_import, which plans hosts by name along their
 * ProxyJump hops before it writes any host. Rows and keys are referred to by position, so the same
 * unchanged review has to serve all these steps.
 */
#include "quorvane/services/ssh_config/config_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <set>

#include "quorvane/services/known_hosts/known_hosts.hpp"
#include "quorvane/services/vault/jump_hosts.hpp"
#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::services::ssh_config {

namespace types = services::vault::types;
using quorvane_core::Result;
using services::vault::VaultMutation;
using types::SshHost;
using types::SshHostAuth;
using types::Uuid;
using types::VaultItemKind;

namespace {

// Goes through text because the two enums are separate types. A text the vault's enum does not
// accept gives Ed25519 instead of an error.
types::SshKeyType stored_key_type(quorvane_core::keys::SshKeyType type) {
    // The codec's text and the vault's are the same three names.
    auto stored = quorvane_core::json::from_value<types::SshKeyType>(
        types::JsonValue(std::string(quorvane_core::keys::ssh_key_type_text(type))));
    return stored.value_or(types::SshKeyType::Ed25519);
}

// Also the planned name of a hop that is no alias, so hops that differ in user or port stay
// separate hosts: ops, gate and 2200 give "ops@gate:2200", gate alone gives "gate".
std::string hop_text(const JumpHop& hop) {
    std::string text = hop.user ? *hop.user + "@" + hop.host : hop.host;
    if (hop.port) text += ":" + std::to_string(*hop.port);
    return text;
}

}  // namespace

Result<ConfigReview> prepare_ssh_config_review(const std::filesystem::path& path, std::string_view label,
                                               const LocalContext& context,
                                               const std::vector<std::string>& vault_host_names) {
    auto config = read_ssh_config(path, label, context);
    if (!config) return std::unexpected(config.error());
    ConfigReview review;
    review.label = std::string(label);
    review.local_user = context.local_user;
    review.pattern_blocks = std::move(config->pattern_blocks);
    review.unrepresented = std::move(config->unrepresented);
    std::map<std::filesystem::path, std::optional<std::size_t>> read_keys;  // a file read once, or its failure
    std::map<std::filesystem::path, std::string> failures;
    for (ResolvedHost& host : config->hosts) {
        ConfigHostRow row;
        row.in_vault =
            std::find(vault_host_names.begin(), vault_host_names.end(), host.alias) != vault_host_names.end();
        for (const auto& file : host.identity_files) {
            auto known = read_keys.find(file);
            if (known == read_keys.end()) {
                const std::string file_label = home_label(file, context);
                std::optional<std::size_t> index;
                std::error_code missing;
                // The overload with an error code does not throw; a path that cannot be examined
                // gives false and is noted as not found.
                if (!std::filesystem::exists(file, missing)) {
                    failures[file] = file_label + ": not found";
                } else if (auto text = services::known_hosts::read_known_hosts_file(file, file_label); !text) {
                    failures[file] = text.error().message();
                } else if (auto data = quorvane_core::keys::derive_key_data(*text); !data) {
                    failures[file] = file_label + ": " + data.error().message();
                } else {
                    review.keys.push_back(IdentityKey{file, file_label, std::move(*text), std::move(*data)});
                    index = review.keys.size() - 1;
                }
                known = read_keys.emplace(file, index).first;
            }
            // The first file that reads becomes the row's key. A failed file is cached too, so a
            // second host that names it gets the same note without another read.
            if (known->second && !row.key) {
                row.key = known->second;
            } else if (!known->second) {
                row.notes.push_back(failures[file]);
            }
        }
        row.host = std::move(host);
        review.hosts.push_back(std::move(row));
    }
    return review;
}

Result<ConfigReview> prepare_local_ssh_config_review(const std::vector<std::string>& vault_host_names) {
    auto context = local_context();
    if (!context) return std::unexpected(context.error());
    return prepare_ssh_config_review(context->home / ".ssh" / "config", kDefaultConfigLabel, *context,
                                     vault_host_names);
}

std::string resolved_summary(const ConfigReview& review, const ConfigHostRow& row) {
    const ResolvedHost& host = row.host;
    std::string text = fmt::format("{}@{}:{}", host.user, host.hostname, host.port);
    text += row.key ? " · key " + review.keys[*row.key].label : std::string(" · SSH agent");
    if (!host.proxy_jump.empty()) {
        std::string hops;
        for (const auto& hop : host.proxy_jump) hops += (hops.empty() ? "" : ", ") + hop_text(hop);
        text += " · via " + hops;
    }
    if (host.forward_agent) text += " · agent forwarding";
    if (const std::size_t n = host.forwards.size(); n > 0) {
        text += n == 1 ? std::string(" · 1 forward") : fmt::format(" · {} forwards", n);
    }
    return text;
}

namespace {

// The rows an import writes: the chosen ones and, through their hops, the aliases they jump through.
struct Plan {
    struct Host {
        std::string name;
        const ConfigHostRow* row = nullptr;  // none for a hop the file does not name
        JumpHop hop;                         // for such a hop
        // Given when the host is planned, so another host can name it as its jump before either is
        // written.
        Uuid id;
        bool existing = false;  // the vault's host of that name: linked to, not written
        std::optional<Uuid> jump;
    };
    std::vector<Host> hosts;
    std::map<std::string, std::size_t> by_name;
};

}  // namespace

// Walks from the chosen rows through their hops, breadth first, and reports a key once, in the
// order it is met. A chosen row counts even when the vault has its name, because it will be
// written; a hop marked in_vault is passed over. A row index outside the review throws
// std::out_of_range.
std::vector<std::size_t> keys_needing_passphrase(const ConfigReview& review, const std::vector<std::size_t>& rows) {
    std::set<std::string> seen;
    std::deque<const ConfigHostRow*> queue;
    for (const std::size_t row : rows) queue.push_back(&review.hosts.at(row));
    std::vector<std::size_t> keys;
    while (!queue.empty()) {
        const ConfigHostRow* row = queue.front();
        queue.pop_front();
        // Aliases that jump through one another would otherwise keep the queue from emptying.
        if (!seen.insert(row->host.alias).second) continue;
        if (row->key && review.keys[*row->key].data.is_encrypted &&
            std::find(keys.begin(), keys.end(), *row->key) == keys.end()) {
            keys.push_back(*row->key);
        }
        for (const auto& hop : row->host.proxy_jump) {
            if (hop.user || hop.port) continue;
            for (const auto& other : review.hosts) {
                if (other.host.alias == hop.host && !other.in_vault) queue.push_back(&other);
            }
        }
    }
    return keys;
}

// Works in two passes: the plan settles names, ids and jumps, then the mutations are written from
// it. An error from a key returns no changes at all, not a partial import.
Result<ConfigImport> build_ssh_config_import(const ConfigReview& review, const ConfigImportChoice& choice,
                                             const services::vault::VaultItems& vault, const std::string& local_user) {
    Plan plan;
    auto row_named = [&](const std::string& alias) -> const ConfigHostRow* {
        for (const auto& row : review.hosts) {
            if (row.host.alias == alias) return &row;
        }
        return nullptr;
    };
    auto vault_host_named = [&](const std::string& name) -> const types::VaultItem<SshHost>* {
        for (const auto& host : vault.ssh_hosts) {
            if (host.content.name == name) return &host;
        }
        return nullptr;
    };
    // Adds the host of `name` once and returns its place in the plan.
    auto add = [&](const std::string& name, const ConfigHostRow* row, const JumpHop& hop) {
        if (const auto found = plan.by_name.find(name); found != plan.by_name.end()) return found->second;
        Plan::Host host{name, row, hop, Uuid::new_v7(), false, std::nullopt};
        // A hop the file does not name, or a row marked in_vault, takes the id of the vault's host
        // of that name. A row without the mark gets a new id even if the vault now holds such a
        // host.
        if (const auto* held = vault_host_named(name); held != nullptr && (row == nullptr || row->in_vault)) {
            host.id = held->id;
            host.existing = true;
        }
        plan.hosts.push_back(std::move(host));
        plan.by_name.emplace(name, plan.hosts.size() - 1);
        return plan.hosts.size() - 1;
    };
    std::deque<std::size_t> queue;
    for (const std::size_t index : choice.rows) {
        const ConfigHostRow& row = review.hosts.at(index);
        // A chosen row is written even when the vault has a host of its name: the user asked for it.
        const std::size_t at =
            plan.by_name.contains(row.host.alias) ? plan.by_name[row.host.alias] : add(row.host.alias, &row, {});
        // An id taken from the vault stays, so the upsert is addressed to that host and not to a
        // second one of the same name. The chosen rows are all planned before any hop is walked,
        // so a hop that is also chosen finds its entry and links to it.
        plan.hosts[at].existing = false;
        queue.push_back(at);
    }
    while (!queue.empty()) {
        const std::size_t at = queue.front();
        queue.pop_front();
        const ConfigHostRow* row = plan.hosts[at].row;
        if (row == nullptr || plan.hosts[at].existing) continue;
        // Hops in dialling order: the host jumps through the last, each hop through the one before it. The first
        // hop is reached as its own configuration says; a later one is reached through the hop before it, so unless
        // its own ProxyJump says just that, it is a host of its own, "{hop} via {previous hop}".
        std::optional<std::size_t> previous;
        const auto& hops = row->host.proxy_jump;
        for (std::size_t i = 0; i < hops.size(); ++i) {
            const JumpHop& hop = hops[i];
            const ConfigHostRow* alias = hop.user || hop.port ? nullptr : row_named(hop.host);
            std::string name = alias ? hop.host : hop_text(hop);
            // For ProxyJump a,b,c: a goes under its own name. b keeps its name if it is an alias
            // whose own ProxyJump is exactly a, else it is planned as "b via a". c needs a
            // ProxyJump of a,b to keep its name, else it becomes "c via b via a", or "c via b"
            // when b kept its own.
            const bool own_chain =
                !previous || (alias != nullptr &&
                              alias->host.proxy_jump ==
                                  std::vector<JumpHop>(hops.begin(), hops.begin() + static_cast<std::ptrdiff_t>(i)));
            if (!own_chain) name += " via " + plan.hosts[*previous].name;
            const bool fresh = !plan.by_name.contains(name);
            const std::size_t hop_at = add(name, alias, hop);
            if (fresh && !own_chain) {
                // Not queued: the jump is settled here, and walking the alias's own ProxyJump
                // would overwrite it.
                plan.hosts[hop_at].jump = plan.hosts[*previous].id;
            } else if (fresh) {
                // Queued when its name is new to the plan, so aliases that jump through each other
                // do not loop.
                queue.push_back(hop_at);
            }
            previous = hop_at;
        }
        if (previous) plan.hosts[at].jump = plan.hosts[*previous].id;
    }

    ConfigImport out;
    std::map<std::size_t, Uuid> key_ids;
    // Gives the id of the key's vault item, none when the host should stay with the agent, or an
    // error. Ids are remembered by key index, so hosts that share a file share one item.
    auto key_id = [&](std::size_t index) -> Result<std::optional<Uuid>> {
        if (const auto found = key_ids.find(index); found != key_ids.end()) return std::optional(found->second);
        const IdentityKey& key = review.keys.at(index);
        std::optional<std::string> passphrase;
        if (key.data.is_encrypted) {
            const auto typed = choice.passphrases.find(index);
            if (typed == choice.passphrases.end()) return std::optional<Uuid>();
            // Checked before the fingerprint lookup, so a wrong passphrase fails the import even
            // if the vault holds the key already.
            if (!quorvane_core::keys::read_private_key(key.private_key, typed->second)) {
                return quorvane_core::failf("The passphrase does not open {}", key.label);
            }
            passphrase = typed->second;
        }
        for (const auto& held : vault.ssh_keys) {
            if (held.content.fingerprint == key.data.fingerprint) {
                key_ids.emplace(index, held.id);
                return std::optional(held.id);
            }
        }
        types::SshKey content;
        content.name = key.path.filename().string();
        content.key_type = stored_key_type(key.data.key_type);
        content.private_key = key.private_key;
        content.public_key = key.data.public_key;
        content.passphrase = passphrase;
        content.fingerprint = key.data.fingerprint;
        content.is_encrypted = key.data.is_encrypted;
        const Uuid id = Uuid::new_v7();
        out.changes.push_back(VaultMutation::upsert(VaultItemKind::SshKey, id, types::to_content_value(content)));
        ++out.keys;
        key_ids.emplace(index, id);
        return std::optional(id);
    };

    for (const Plan::Host& planned : plan.hosts) {
        if (planned.existing) continue;
        SshHost host;
        host.name = planned.name;
        host.jump_host_id = planned.jump;
        if (planned.row != nullptr) {
            const ResolvedHost& resolved = planned.row->host;
            host.hostname = resolved.hostname;
            host.port = resolved.port;
            host.agent_forwarding = resolved.forward_agent;
            host.port_forwards = resolved.forwards;
            // The agent login stands unless a key id comes back, which covers rows without a key
            // and encrypted keys without a passphrase.
            host.auth.value = SshHostAuth::Agent{resolved.user};
            if (planned.row->key) {
                auto id = key_id(*planned.row->key);
                if (!id) return std::unexpected(id.error());
                if (*id) host.auth.value = SshHostAuth::Key{**id, resolved.user};
            }
        } else {
            // Without a row, the hop's own text is all there is: "ops@gate:2200" gives host gate,
            // port 2200 and user ops, while plain "gate" gets port 22 and local_user.
            host.hostname = planned.hop.host;
            host.port = planned.hop.port.value_or(22);
            host.auth.value = SshHostAuth::Agent{planned.hop.user.value_or(local_user)};
        }
        // A new key's change was appended by key_id before this one. A jump host's change may come
        // later in the list; its id is already fixed by the plan.
        out.changes.push_back(VaultMutation::upsert(VaultItemKind::SshHost, planned.id, types::to_content_value(host)));
        ++out.hosts;
    }
    return out;
}

}  // namespace quorvane::services::ssh_config
