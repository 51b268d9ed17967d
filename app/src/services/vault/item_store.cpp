#include "quorvane/services/vault/item_store.hpp"

#include <algorithm>
#include <cstring>

#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::vault {

using quorvane_core::Result;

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
    return ContentRecord(std::move(*record));
}

// The lists are scanned from the front on every insertion; comparing ids as two words keeps that scan cheap for
// vaults of thousands of items.
struct IdKey {
    std::uint64_t high;
    std::uint64_t low;
    explicit IdKey(const Uuid& id) {
        std::memcpy(&high, id.bytes().data(), 8);
        std::memcpy(&low, id.bytes().data() + 8, 8);
    }
    bool matches(const Uuid& id) const {
        std::uint64_t h;
        std::uint64_t l;
        std::memcpy(&h, id.bytes().data(), 8);
        std::memcpy(&l, id.bytes().data() + 8, 8);
        return h == high && l == low;
    }
};

template <typename Content>
void upsert(std::vector<VaultItem<Content>>& list, const Uuid& id, Content content) {
    const IdKey key(id);
    for (auto& item : list) {
        if (key.matches(item.id)) {
            item.content = std::move(content);
            return;
        }
    }
    list.push_back(VaultItem<Content>{id, std::move(content)});
}

template <typename Content>
void erase(std::vector<VaultItem<Content>>& list, const Uuid& id) {
    std::erase_if(list, [&](const VaultItem<Content>& item) { return item.id == id; });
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
            if constexpr (!std::is_same_v<std::decay_t<Content>, std::monostate>) {
                upsert(list_of<std::decay_t<Content>>(*this), id, std::move(content));
            }
        },
        std::move(record));
}

void VaultItems::remove(const Uuid& id, VaultItemKind kind) {
    switch (kind) {
        case VaultItemKind::SshHost:
            return erase(ssh_hosts, id);
        case VaultItemKind::SshHostGroup:
            return erase(ssh_host_groups, id);
        case VaultItemKind::SshIdentity:
            return erase(ssh_identities, id);
        case VaultItemKind::SshKey:
            return erase(ssh_keys, id);
        case VaultItemKind::SshKnownHost:
            return erase(ssh_known_hosts, id);
        case VaultItemKind::Snippet:
            return erase(snippets, id);
        case VaultItemKind::UserPreferences:
            return;
    }
}

std::size_t VaultItems::size() const {
    return ssh_hosts.size() + ssh_host_groups.size() + ssh_identities.size() + ssh_keys.size() +
           ssh_known_hosts.size() + snippets.size();
}

}  // namespace quorvane::services::vault
