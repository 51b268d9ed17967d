/*
 * Holds decrypted items in one typed list per kind and finds them by id through a position index
 * beside each list. JSON content is read into a variant record, the record's type then selects the
 * list, and the item is replaced in place or appended. Reading comes before any list is touched,
 * so a failure changes nothing. Lookups compare the index with the list and rebuild it when they
 * find a mismatch, which is why even a const lookup may write to it.
 */
#include "quorvane/services/vault/item_store.hpp"

#include <algorithm>

#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::vault {

using quorvane_core::Result;

// The primary template is declared without a body, so a content type that gets no specialization
// here fails at link time.
template <>
std::vector<VaultItem<SshHost>>& list_of<SshHost>(VaultItems& items) {
    return items.ssh_hosts;
}
template <>
std::vector<VaultItem<SshHostGroup>>& list_of<SshHostGroup>(VaultItems& items) {
    return items.ssh_host_groups;
}
template <>
std::vector<VaultItem<SshIdentity>>& list_of<SshIdentity>(VaultItems& items) {
    return items.ssh_identities;
}
template <>
std::vector<VaultItem<SshKey>>& list_of<SshKey>(VaultItems& items) {
    return items.ssh_keys;
}
template <>
std::vector<VaultItem<SshKnownHost>>& list_of<SshKnownHost>(VaultItems& items) {
    return items.ssh_known_hosts;
}
template <>
std::vector<VaultItem<Snippet>>& list_of<Snippet>(VaultItems& items) {
    return items.snippets;
}

namespace {

template <typename Content>
Result<ContentRecord> read_as(const Uuid& id, const JsonValue& content) {
    auto record = types::deserialize<Content>(content);
    if (!record) {
        QLOG_ERROR("quorvane::services::vault::types", "failed to deserialize {} (id={}): {}",
                   types::ContentTraits<Content>::type_name, id, record.error().chain_text());
        return std::unexpected(record.error());
    }
    // The alternative stored here is what `insert_record` later uses to pick the list.
    return ContentRecord(std::move(*record));
}

using Positions = std::unordered_map<Uuid, std::size_t>;

template <typename Content>
void index_list(const std::vector<VaultItem<Content>>& list, Positions& positions) {
    // Cleared first, so that ids which have left the list do not keep an entry.
    positions.clear();
    positions.reserve(list.size());
    // The first of repeated ids wins, as a scan from the front would find it.
    for (std::size_t i = 0; i < list.size(); ++i) positions.emplace(list[i].id, i);
}

// The index is trusted when its entry names a slot holding the id, or when it has no entry and counts as many ids
// as the list has items; otherwise the list was changed without it and it is rebuilt first.
template <typename Content>
std::optional<std::size_t> find_position(const std::vector<VaultItem<Content>>& list, Positions& positions,
                                         const Uuid& id) {
    auto at = positions.find(id);
    // The bounds test must come before the element access, because a stale entry can point past
    // the end. Take [A, B, C] with A erased directly from the list: the index still says 2 for C
    // while the size is 2, so the entry is rejected and the rebuild gives 1.
    if (at != positions.end() && at->second < list.size() && list[at->second].id == id) return at->second;
    // This keeps adding new ids cheap: with a matching index a miss is answered here, without a
    // scan of the list.
    if (at == positions.end() && positions.size() == list.size()) return std::nullopt;
    index_list(list, positions);
    at = positions.find(id);
    if (at == positions.end()) return std::nullopt;
    return at->second;
}

template <typename Content>
void upsert(std::vector<VaultItem<Content>>& list, Positions& positions, const Uuid& id, Content content) {
    // A replaced item keeps its slot, so the positions of the other items stay valid.
    if (const auto position = find_position(list, positions, id)) {
        list[*position].content = std::move(content);
        return;
    }
    // Entered before the append, while `list.size()` is still the slot the new item will take.
    // `find_position` has just established that the id has no entry, which matters because
    // `emplace` would not overwrite one.
    positions.emplace(id, list.size());
    list.push_back(VaultItem<Content>{id, std::move(content)});
}

template <typename Content>
void erase(std::vector<VaultItem<Content>>& list, Positions& positions, const Uuid& id) {
    // Erasing moves the later items forward, so the whole index is rebuilt. If nothing was erased,
    // the index is left alone.
    if (std::erase_if(list, [&](const VaultItem<Content>& item) { return item.id == id; }) > 0) {
        index_list(list, positions);
    }
}

// Calls `visit` with the list of `kind`; nothing for the preferences, which have none.
template <typename Items, typename Visit>
void with_list(Items& items, VaultItemKind kind, Visit&& visit) {
    // `Items` is deduced with or without const, so `remove` and `position_of` share this switch.
    switch (kind) {
        case VaultItemKind::SshHost:
            return visit(items.ssh_hosts);
        case VaultItemKind::SshHostGroup:
            return visit(items.ssh_host_groups);
        case VaultItemKind::SshIdentity:
            return visit(items.ssh_identities);
        case VaultItemKind::SshKey:
            return visit(items.ssh_keys);
        case VaultItemKind::SshKnownHost:
            return visit(items.ssh_known_hosts);
        case VaultItemKind::Snippet:
            return visit(items.snippets);
        case VaultItemKind::UserPreferences:
            return;
    }
}

}  // namespace

Result<ContentRecord> read_content_record(const Uuid& id, VaultItemKind kind, const JsonValue& content) {
    switch (kind) {
        case VaultItemKind::SshHost:
            return read_as<SshHost>(id, content);
        case VaultItemKind::SshHostGroup:
            return read_as<SshHostGroup>(id, content);
        case VaultItemKind::SshIdentity:
            return read_as<SshIdentity>(id, content);
        case VaultItemKind::SshKey:
            return read_as<SshKey>(id, content);
        case VaultItemKind::SshKnownHost:
            return read_as<SshKnownHost>(id, content);
        case VaultItemKind::Snippet:
            return read_as<Snippet>(id, content);
        case VaultItemKind::UserPreferences:
            break;
    }
    // An empty record holds `std::monostate`, the first alternative of the variant; this counts as
    // success, and `insert_record` ignores it.
    return ContentRecord();
}

Result<void> VaultItems::insert(const Uuid& id, VaultItemKind kind, JsonValue content) {
    if (kind == VaultItemKind::UserPreferences) {
        return {};
    }
    auto record = read_content_record(id, kind, content);
    if (!record) {
        return std::unexpected(record.error());
    }
    insert_record(id, std::move(*record));
    return {};
}

void VaultItems::insert_record(const Uuid& id, ContentRecord record) {
    std::visit(
        [&]<typename Content>(Content&& content) {
            using Kind = std::decay_t<Content>;
            // `std::monostate` has no list, so its branch has to be discarded at compile time and
            // not merely skipped at run time.
            if constexpr (!std::is_same_v<Kind, std::monostate>) {
                // The kind's enum value is the slot in `positions_`, so the values must stay below
                // the size of `kVaultItemKinds`, also when a kind is added.
                upsert(list_of<Kind>(*this), positions_[static_cast<std::size_t>(types::ContentTraits<Kind>::kind)], id,
                       std::move(content));
            }
        },
        std::move(record));
}

void VaultItems::remove(const Uuid& id, VaultItemKind kind) {
    with_list(*this, kind, [&](auto& list) { erase(list, positions_[static_cast<std::size_t>(kind)], id); });
}

std::optional<std::size_t> VaultItems::position_of(const Uuid& id, VaultItemKind kind) const {
    std::optional<std::size_t> position;
    // The lookup may rebuild the mutable index, so calling this const method from several threads
    // at once would be a data race.
    with_list(*this, kind, [&](const auto& list) {
        position = find_position(list, positions_[static_cast<std::size_t>(kind)], id);
    });
    return position;
}

bool VaultItems::operator==(const VaultItems& other) const {
    // Vectors compare element by element, so the same items inserted in a different order are not
    // equal.
    return ssh_hosts == other.ssh_hosts && ssh_host_groups == other.ssh_host_groups &&
           ssh_identities == other.ssh_identities && ssh_keys == other.ssh_keys &&
           ssh_known_hosts == other.ssh_known_hosts && snippets == other.snippets;
}

std::size_t VaultItems::size() const {
    return ssh_hosts.size() + ssh_host_groups.size() + ssh_identities.size() + ssh_keys.size() +
           ssh_known_hosts.size() + snippets.size();
}

}  // namespace quorvane::services::vault
