#pragma once
// The open vault's state and the one path through which every local change of vault items is made durable and
// queued for synchronisation. Everything here runs on the UI thread with the application context.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/hooks.hpp"
#include "quorvane/services/vault/item_store.hpp"
#include "quorvane/services/vault/payloads.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault {

using quorvane_core::Result;

// ---- Accessors of the vault globals (they require the global to be installed, as they are while a vault is open).

inline const SyncStatus& sync_status(ui::App& app) { return app.global<SyncStatus>(); }
inline const VaultItems& vault_items(ui::App& app) { return app.global<VaultItems>(); }
inline const VaultConflicts& vault_conflicts(ui::App& app) { return app.global<VaultConflicts>(); }
inline const Vault& vault(ui::App& app) { return app.global<Vault>(); }
// Calls f(VaultItems&) and marks the global changed, so its observers run when the current update ends.
template <typename F>
decltype(auto) vault_items_mut(ui::App& app, F&& f) {
    return app.update_global<VaultItems>([&](VaultItems& items) -> decltype(auto) { return f(items); });
}

// Installs the globals of a freshly opened vault: `Vault`, `SyncStatus::Syncing`, empty `VaultItems` and
// `VaultConflicts`.
void install_open_vault(ui::App& app, Vault vault);

// ---- Changes.

// Applies the batch to the open vault: derives the cascade of deletions (hosts and identities that refer to a deleted
// key or identity are rewritten first), seals every changed item, writes the item rows and one outbox operation per
// item in one transaction, then changes the in-memory items and starts a sync pass. An `Upsert` without id gets a new
// version 7 UUID, written back into the batch element.
//
// On any failure (unreadable content, sealing, a statement, the commit) the transaction is rolled back and the
// in-memory items are left exactly as they were, so memory and database always agree; no sync pass starts.
Result<void> mutate_vault(ui::App& app, std::span<VaultMutation> batch);
Result<void> mutate_vault(ui::App& app, std::vector<VaultMutation>& batch);

// Writes or replaces the item's outbox row with a new op id (the push removes acknowledged operations by op id, so a
// change written while an older one is being pushed stays queued). The id of a replaced operation that was sent is
// kept in the row's superseded ids: the server may have applied it with the reply lost.
Result<void> write_sync_outbox_op(shared::db::Connection& connection, const Uuid& vault_id, const Uuid& item_id,
                                  std::int64_t base_version, std::string_view kind,
                                  std::optional<std::span<const std::uint8_t>> payload, std::string_view timestamp);

// The database text of a time: "2025-01-31 23:59:58.123456+00:00".
std::string vault_timestamp(const quorvane_core::UtcDateTime& time);

// ---- Stored items.

// Opens an item blob under the vault-item associated data of `vault_id` and `item_id` and reads its payload.
// Envelope errors are returned unchanged; a payload that does not read gives the JSON error.
Result<DecryptedVaultItem> decrypt_raw_vault_item(std::span<const std::uint8_t> vault_key, const Uuid& vault_id,
                                                  const Uuid& item_id, std::span<const std::uint8_t> blob);
// The same through an opener that holds the vault key, for many blobs in a row.
Result<DecryptedVaultItem> decrypt_raw_vault_item(quorvane_core::crypto::EnvelopeOpener& opener, const Uuid& vault_id,
                                                  const Uuid& item_id, std::span<const std::uint8_t> blob);

// Fills `VaultItems` with the stored, not deleted items of the open vault. The first row that does not open or read
// ends the load with its error; the items inserted before it stay.
Result<void> load_local_vault_items(ui::App& app);

// The ids of the vault's items with an open conflict.
Result<std::vector<Uuid>> load_conflict_item_ids(shared::db::Connection& connection, const Uuid& vault_id);
// The ids a pull must not overwrite: items with a pending outbox operation or an open conflict.
Result<std::vector<Uuid>> load_pending_item_ids(shared::db::Connection& connection, const Uuid& vault_id);

}  // namespace quorvane::services::vault
