#pragma once
// The application-wide state of the open vault: the `Vault` global (which vault, and its key), `SyncStatus` (what the
// sync indicator shows) and `VaultConflicts` (the open conflicts, newest first); `VaultItems` is in item_store.hpp.
// All of them live in the UI framework's globals and are read and changed on the UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/services/vault/item_store.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"

namespace quorvane::services::vault {

// The vault of the active account.
struct Vault {
    std::string name;
    Uuid id;
    quorvane_core::SecureBytes key;  // 32 bytes: the AES-256-GCM key of every item blob of this vault
};

// The state of synchronisation; the alternatives are declared in the indicator's order.
struct SyncStatus {
    struct Syncing {
        bool operator==(const Syncing&) const = default;
    };
    struct Synced {
        bool operator==(const Synced&) const = default;
    };
    struct Conflicts {
        std::uint64_t count = 0;
        bool operator==(const Conflicts&) const = default;
    };
    struct Unreachable {
        bool operator==(const Unreachable&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };

    std::variant<Syncing, Synced, Conflicts, Unreachable, Error> state;

    bool operator==(const SyncStatus&) const = default;
};

// One stored item, decrypted: what `decrypt_raw_vault_item` returns.
struct DecryptedVaultItem {
    Uuid id;
    VaultItemKind kind = VaultItemKind::SshHost;
    JsonValue content;

    bool operator==(const DecryptedVaultItem&) const = default;
};

// One unresolved conflict as the conflict dialog shows it.
struct VaultConflict {
    Uuid item_id;
    VaultItemKind kind = VaultItemKind::SshHost;
    std::optional<DecryptedVaultItem> local;   // none when the local change was a deletion
    std::optional<DecryptedVaultItem> remote;  // none when the server copy is deleted or absent
    std::int64_t remote_version = -1;

    bool operator==(const VaultConflict&) const = default;
};

struct VaultConflicts {
    std::vector<VaultConflict> conflicts;  // newest detected first

    bool operator==(const VaultConflicts&) const = default;
};

// One change handed to `mutate_vault`.
struct VaultMutation {
    struct Upsert {
        VaultItemKind kind = VaultItemKind::SshHost;
        std::optional<Uuid> id;  // absent for a new item; `mutate_vault` writes the id it assigns back here
        JsonValue content;
    };
    struct Delete {
        VaultItemKind kind = VaultItemKind::SshHost;
        Uuid id;
    };

    std::variant<Upsert, Delete> change;

    static VaultMutation upsert(VaultItemKind kind, std::optional<Uuid> id, JsonValue content) {
        return VaultMutation{Upsert{kind, id, std::move(content)}};
    }
    static VaultMutation remove(VaultItemKind kind, Uuid id) { return VaultMutation{Delete{kind, id}}; }
};

}  // namespace quorvane::services::vault
