#pragma once
// Sync conflicts of the open vault: the server refused a pushed change because the item changed there since the
// change's base version. Each conflict is stored with both sides; this module loads and decrypts them into
// `VaultConflicts`, counts them into `SyncStatus`, and resolves one conflict by the user's choice.
// Everything here runs on the UI thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane/services/vault/vault.hpp"

namespace quorvane::services::vault {

enum class ConflictChoice : std::uint8_t {
    KeepLocal = 0,       // the local version wins and is queued again on top of the server version
    KeepRemote = 1,      // the server version becomes the local state
    DuplicateLocal = 2,  // the server version becomes the local state; the local version is saved as a new item
};
// The choice passed as a small integer: 0 and 1 as named, every other value `DuplicateLocal`.
ConflictChoice conflict_choice_from(std::uint8_t value);

// The stored sides of one conflict as the resolution reads them.
struct DbVaultConflict {
    std::optional<std::vector<std::uint8_t>> local_payload;  // UpsertPayload JSON; none for a local deletion
    std::optional<std::vector<std::uint8_t>> remote_blob;    // none when the server sent no item
    bool remote_is_deleted = false;
    std::int64_t remote_version = -1;
};

// Reloads the conflicts of the open vault and replaces `VaultConflicts`; a non-empty list sets
// `SyncStatus::Conflicts` with its length, an empty one returns `SyncStatus::Conflicts` to `Synced` and leaves any
// other status alone. A failure leaves the list and the status as they were.
Result<void> refresh_vault_conflicts(ui::App& app);

// The conflict list of a vault, newest detected first.
Result<std::vector<VaultConflict>> load_vault_conflicts(ui::App& app, const Uuid& vault_id,
                                                        std::span<const std::uint8_t> vault_key);

// Resolves the stored conflict of `item_id` in the open vault; starts a sync pass afterwards when `start_pass` is set.
// The choice's writes and the deletion of the conflict row are one transaction, and memory changes only after it, so a
// failed resolution leaves the conflict listed and nothing half-written. No stored conflict: "Query returned no rows".
Result<void> resolve_vault_conflict_inner(ui::App& app, const Uuid& item_id, ConflictChoice choice, bool start_pass);

struct LocalConflictPayload {
    std::vector<std::uint8_t> blob;  // the local envelope
    DecryptedVaultItem item;
};
// Reads a stored local payload (`UpsertPayload`) and opens its blob as the item's.
Result<LocalConflictPayload> decrypt_local_conflict_payload(std::span<const std::uint8_t> vault_key,
                                                            const Uuid& vault_id, const Uuid& item_id,
                                                            std::span<const std::uint8_t> payload);

// Appends " (Local Copy)" to a string "name" member, in place; other content stays unchanged.
void suffix_duplicate_name(JsonValue& content);

}  // namespace quorvane::services::vault
