#pragma once
// `VaultItems`: the decrypted items of the open vault, one list per kind, as an application-wide global. Lists keep
// the order of first insertion; an id occurs at most once per list; the lists are independent of each other. The
// preferences item is never held here. Only the UI thread touches it.

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quorvane/services/vault/types.hpp"

namespace quorvane::services::vault {

using types::JsonValue;
using types::Snippet;
using types::SshHost;
using types::SshHostGroup;
using types::SshIdentity;
using types::SshKey;
using types::SshKnownHost;
using types::Uuid;
using types::VaultItem;
using types::VaultItemKind;

// A content already read into its record (none for the preferences item, which has no list).
using ContentRecord = std::variant<std::monostate, SshHost, SshHostGroup, SshIdentity, SshKey, SshKnownHost, Snippet>;

// Reads `content` as the record of `kind`. On failure logs "failed to deserialize {type} (id={id}): {error}" at error
// level with target quorvane::services::vault::types and returns the reading error. The content itself is never
// logged: it may hold passwords and private keys.
quorvane_core::Result<ContentRecord> read_content_record(const Uuid& id, VaultItemKind kind, const JsonValue& content);

struct VaultItems {
    std::vector<VaultItem<SshHost>> ssh_hosts;
    std::vector<VaultItem<SshHostGroup>> ssh_host_groups;
    std::vector<VaultItem<SshIdentity>> ssh_identities;
    std::vector<VaultItem<SshKey>> ssh_keys;
    std::vector<VaultItem<SshKnownHost>> ssh_known_hosts;
    std::vector<VaultItem<Snippet>> snippets;

    // Puts the item into the list of its kind, replacing the content of the item with the same id in place, else
    // appending it. "user_preferences" changes nothing and succeeds. Unreadable content leaves the store as it was
    // and returns the reading error (logged as `read_content_record` says).
    quorvane_core::Result<void> insert(const Uuid& id, VaultItemKind kind, JsonValue content);
    // The same with a record already read; the monostate record (preferences) changes nothing.
    void insert_record(const Uuid& id, ContentRecord record);
    // Removes every item with `id` from the list of `kind`, keeping the order of the rest.
    void remove(const Uuid& id, VaultItemKind kind);

    // Total number of items over all lists.
    std::size_t size() const;

    // The position of the item with `id` in the list of `kind`, if the list holds it.
    std::optional<std::size_t> position_of(const Uuid& id, VaultItemKind kind) const;

    // Equal when the lists are (the index follows from them).
    bool operator==(const VaultItems& other) const;

private:
    // Where each id sits in the list of its kind, so that an insert finds the item it replaces without scanning
    // the list. Kept by insert and remove; rebuilt when it no longer matches its list (one changed another way).
    using Positions = std::unordered_map<Uuid, std::size_t>;
    mutable std::array<Positions, types::kVaultItemKinds.size()> positions_;
};

// The list that holds records of `Content`.
template <typename Content>
std::vector<VaultItem<Content>>& list_of(VaultItems& items);
template <typename Content>
const std::vector<VaultItem<Content>>& list_of(const VaultItems& items) {
    return list_of<Content>(const_cast<VaultItems&>(items));
}

// The item of `Content` with `id`, or null.
template <typename Content>
const VaultItem<Content>* find_item(const VaultItems& items, const Uuid& id) {
    const auto position = items.position_of(id, types::ContentTraits<Content>::kind);
    return position ? &list_of<Content>(items)[*position] : nullptr;
}

}  // namespace quorvane::services::vault
