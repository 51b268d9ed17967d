/*
 * Lists the sync conflicts stored for the open vault and settles one by the user's choice. Loading
 * reads the rows of `sync_conflicts`, decrypts their sides with the vault key and publishes them
 * with a matching sync status. Resolving reads one row again, does the decrypting and encoding up
 * front, writes the outcome and removes the row in one transaction, then updates the items in
 * memory and reloads the list. The database comes before memory, so a failed write leaves the
 * items in memory as they were.
 */
#include "quorvane/services/vault/conflicts.hpp"

#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

using quorvane_core::fail;

namespace {

// An existing row keeps its `created_at`: ?5 fills both timestamps on insert, but the conflict
// branch sets only `updated_at`. It also clears `is_deleted`, so an item deleted locally comes
// back.
constexpr std::string_view kUpsertServerSide =
    "INSERT INTO vault_items (id, vault_id, blob, is_deleted, server_version, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, FALSE, ?4, ?5, ?5) ON CONFLICT(vault_id, id) DO UPDATE SET blob = excluded.blob, "
    "is_deleted = FALSE, server_version = excluded.server_version, updated_at = excluded.updated_at";
// Only flags the row; the blob stays in it.
constexpr std::string_view kMarkDeletedAtVersion =
    "UPDATE vault_items SET is_deleted = TRUE, server_version = ?1, updated_at = ?2 WHERE id = ?3 AND vault_id = ?4";

// A conflict row with the blob `vault_items` holds now. That blob is empty when the item has no
// row there, and serves only to find the item's kind.
struct ConflictRow {
    Uuid item_id;
    DbVaultConflict sides;
    std::optional<std::vector<std::uint8_t>> current_local_blob;
};

// Drops the success value and keeps the error, so calls with different result types can share one
// `Result<void>` chain.
template <typename T>
Result<void> discard(Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// Newest conflicts come first. The columns are read by position, so the indexes 0 to 5 must follow
// the order of the SELECT list. The first step or column that fails ends the read with its error,
// and no partial list is returned.
Result<std::vector<ConflictRow>> query_conflict_rows(ui::App& app, const Uuid& vault_id) {
    db::DbGuard connection = db::db_conn(app);
    auto statement = connection->query(
        "SELECT sc.item_id, sc.local_payload, sc.remote_blob, sc.remote_is_deleted, sc.remote_version, "
        "(SELECT vi.blob FROM vault_items vi WHERE vi.id = sc.item_id AND vi.vault_id = sc.vault_id LIMIT 1) "
        "FROM sync_conflicts sc WHERE sc.vault_id = ?1 ORDER BY sc.detected_at DESC",
        vault_id);
    if (!statement) {
        return fail(statement.error());
    }
    std::vector<ConflictRow> rows;
    while (true) {
        auto row = statement->step();
        if (!row) return fail(row.error());
        if (!*row) return rows;
        auto item_id = statement->column_uuid(0);
        auto local_payload = statement->column_optional_blob(1);
        auto remote_blob = statement->column_optional_blob(2);
        auto remote_is_deleted = statement->column_bool(3);
        auto remote_version = statement->column_int64(4);
        auto current = statement->column_optional_blob(5);
        if (!item_id) return fail(item_id.error());
        if (!local_payload) return fail(local_payload.error());
        if (!remote_blob) return fail(remote_blob.error());
        if (!remote_is_deleted) return fail(remote_is_deleted.error());
        if (!remote_version) return fail(remote_version.error());
        if (!current) return fail(current.error());
        rows.push_back(ConflictRow{
            *item_id,
            DbVaultConflict{std::move(*local_payload), std::move(*remote_blob), *remote_is_deleted, *remote_version},
            std::move(*current)});
    }
}

// Builds the conflict to show. A local payload or a live server blob that does not decrypt is an
// error, while a deleted server blob and the current blob are only tried for their kind. The first
// kind found wins, in the order local, live server, deleted server, current. For example, with no
// local payload, no server blob and a current blob that decrypts to an SshHost, both sides stay
// empty and the kind is SshHost.
Result<VaultConflict> to_vault_conflict(const ConflictRow& row, const Uuid& vault_id,
                                        std::span<const std::uint8_t> vault_key) {
    VaultConflict conflict;
    conflict.item_id = row.item_id;
    conflict.remote_version = row.sides.remote_version;
    if (row.sides.local_payload) {
        auto local = decrypt_local_conflict_payload(vault_key, vault_id, row.item_id, *row.sides.local_payload);
        if (!local) return fail(local.error());
        conflict.local = std::move(local->item);
    }
    std::optional<VaultItemKind> deleted_remote_kind;
    if (row.sides.remote_blob) {
        // Decrypted before the deleted flag is looked at, since a deleted side can still tell the
        // kind; its failure is then ignored.
        auto remote = decrypt_raw_vault_item(vault_key, vault_id, row.item_id, *row.sides.remote_blob);
        if (!row.sides.remote_is_deleted) {
            if (!remote) return fail(remote.error());
            conflict.remote = std::move(*remote);
        } else if (remote) {
            deleted_remote_kind = remote->kind;
        }
    }
    std::optional<VaultItemKind> current_kind;
    if (row.current_local_blob) {
        if (auto current = decrypt_raw_vault_item(vault_key, vault_id, row.item_id, *row.current_local_blob)) {
            current_kind = current->kind;
        }
    }
    if (conflict.local) {
        conflict.kind = conflict.local->kind;
    } else if (conflict.remote) {
        conflict.kind = conflict.remote->kind;
    } else if (deleted_remote_kind) {
        conflict.kind = *deleted_remote_kind;
    } else if (current_kind) {
        conflict.kind = *current_kind;
    } else {
        return fail("conflict has no decryptable item kind");
    }
    return conflict;
}

// Reads the row afresh from the database, so a resolution works on the stored sides and not on the
// list loaded earlier.
Result<DbVaultConflict> read_stored_sides(ui::App& app, const Uuid& item_id, const Uuid& vault_id) {
    db::DbGuard connection = db::db_conn(app);
    return connection->query_row(
        "SELECT local_payload, remote_blob, remote_is_deleted, remote_version FROM sync_conflicts WHERE item_id = ?1 "
        "AND vault_id = ?2",
        [](const db::Statement& row) -> Result<DbVaultConflict> {
            auto local_payload = row.column_optional_blob(0);
            auto remote_blob = row.column_optional_blob(1);
            auto remote_is_deleted = row.column_bool(2);
            auto remote_version = row.column_int64(3);
            if (!local_payload) return fail(local_payload.error());
            if (!remote_blob) return fail(remote_blob.error());
            if (!remote_is_deleted) return fail(remote_is_deleted.error());
            if (!remote_version) return fail(remote_version.error());
            return DbVaultConflict{std::move(*local_payload), std::move(*remote_blob), *remote_is_deleted,
                                   *remote_version};
        },
        item_id, vault_id);
}

// Keeping the server version, split so that the resolution can write it inside its own transaction: everything that
// can fail without touching anything happens in `prepare`.
struct RemoteSide {
    bool deleted = true;
    std::optional<VaultItemKind> kind_for_removal;  // deleted: the kind to remove from memory, when known
    std::optional<DecryptedVaultItem> item;         // not deleted: the server's item
    ContentRecord record;                           // not deleted: its content read for the store
};

// Decrypts and parses a live server item, failing if either step does. For a deleted one it only
// looks for a kind, and failing to find one is no error.
Result<RemoteSide> prepare_remote(const Uuid& item_id, const DbVaultConflict& sides, const Uuid& vault_id,
                                  std::span<const std::uint8_t> vault_key) {
    RemoteSide remote;
    // A row without a server blob counts as deleted whatever its flag says, so a live side is sure
    // to have a blob below and in `write_remote`.
    remote.deleted = !sides.remote_blob || sides.remote_is_deleted;
    if (!remote.deleted) {
        auto item = decrypt_raw_vault_item(vault_key, vault_id, item_id, *sides.remote_blob);
        if (!item) return fail(item.error());
        auto record = read_content_record(item_id, item->kind, item->content);
        if (!record) return fail(record.error());
        remote.item = std::move(*item);
        remote.record = std::move(*record);
        return remote;
    }
    if (sides.local_payload) {
        if (auto local = decrypt_local_conflict_payload(vault_key, vault_id, item_id, *sides.local_payload)) {
            remote.kind_for_removal = local->item.kind;
        }
    }
    // Runs after the local payload and overwrites its result, so the server's kind wins when both
    // decrypt.
    if (sides.remote_blob) {
        if (auto deleted = decrypt_raw_vault_item(vault_key, vault_id, item_id, *sides.remote_blob)) {
            remote.kind_for_removal = deleted->kind;
        }
    }
    return remote;
}

// Must get the same `sides` that `prepare_remote` was given: the blob is dereferenced without a
// check because `deleted` is false only when there is one. It opens no transaction of its own and
// relies on the caller's.
Result<void> write_remote(db::Connection& connection, const Uuid& item_id, const DbVaultConflict& sides,
                          const Uuid& vault_id, const std::string& now, const RemoteSide& remote) {
    if (remote.deleted) {
        return discard(connection.execute(kMarkDeletedAtVersion, sides.remote_version, now, item_id, vault_id));
    }
    return discard(
        connection.execute(kUpsertServerSide, item_id, vault_id, *sides.remote_blob, sides.remote_version, now));
}

// Moves the record out of `remote`, so it can be applied only once. Without a known kind a deleted
// item is not removed here, as the removal needs the kind.
void apply_remote_to_memory(VaultItems& items, const Uuid& item_id, RemoteSide& remote) {
    if (remote.deleted) {
        if (remote.kind_for_removal) items.remove(item_id, *remote.kind_for_removal);
        return;
    }
    items.insert_record(item_id, std::move(remote.record));
}

// The user preferences are a vault item too, so taking the server's version of that item means the
// app settings must be read again. Other items need nothing more.
Result<void> after_remote_applied(ui::App& app, const Uuid& item_id) {
    if (item_id == types::user_preferences_item_id()) {
        return discard(refresh_app_settings(app));
    }
    return {};
}

Result<std::vector<std::uint8_t>> upsert_payload_bytes(std::span<const std::uint8_t> blob) {
    auto text = write_upsert_payload(blob);
    if (!text) return fail(text.error());
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace

// 0 keeps the local side and 1 the server's; any other value, such as 2 or 200, becomes
// `DuplicateLocal`, the choice that keeps both.
ConflictChoice conflict_choice_from(std::uint8_t value) {
    switch (value) {
        case 0:
            return ConflictChoice::KeepLocal;
        case 1:
            return ConflictChoice::KeepRemote;
        default:
            return ConflictChoice::DuplicateLocal;
    }
}

// "web" becomes "web (Local Copy)". Content that is not an object, or has no string `name`, is
// left as it is.
void suffix_duplicate_name(JsonValue& content) {
    if (!content.is_object()) return;
    auto name = content.find("name");
    if (name != content.end() && name->is_string()) {
        *name = name->get<std::string>() + " (Local Copy)";
    }
}

// Unwraps the stored upsert payload, then decrypts the blob inside it. The blob is returned beside
// the item because keeping the local side stores and queues it unchanged, without encrypting
// again.
Result<LocalConflictPayload> decrypt_local_conflict_payload(std::span<const std::uint8_t> vault_key,
                                                            const Uuid& vault_id, const Uuid& item_id,
                                                            std::span<const std::uint8_t> payload) {
    auto upsert = read_upsert_payload(payload);
    if (!upsert) return fail(upsert.error());
    auto item = decrypt_raw_vault_item(vault_key, vault_id, item_id, upsert->blob);
    if (!item) return fail(item.error());
    return LocalConflictPayload{std::move(upsert->blob), std::move(*item)};
}

// One conflict that cannot be built fails the whole load, so the caller never gets a shortened
// list.
Result<std::vector<VaultConflict>> load_vault_conflicts(ui::App& app, const Uuid& vault_id,
                                                        std::span<const std::uint8_t> vault_key) {
    auto rows = query_conflict_rows(app, vault_id);
    if (!rows) return fail(rows.error());
    std::vector<VaultConflict> conflicts;
    conflicts.reserve(rows->size());
    for (const ConflictRow& row : *rows) {
        auto conflict = to_vault_conflict(row, vault_id, vault_key);
        if (!conflict) return fail(conflict.error());
        conflicts.push_back(std::move(*conflict));
    }
    return conflicts;
}

// Publishes the conflicts and brings the sync status in line: two conflicts give `Conflicts{2}`,
// none turns an earlier `Conflicts` into `Synced`, and any other status is left alone. If loading
// fails, neither global is touched.
Result<void> refresh_vault_conflicts(ui::App& app) {
    const Vault* open_vault = app.try_global<Vault>();
    if (open_vault == nullptr) return fail("no vault is open");
    auto conflicts = load_vault_conflicts(app, open_vault->id, open_vault->key.span());
    if (!conflicts) return fail(conflicts.error());
    // Taken before the list is moved into the global.
    const std::size_t count = conflicts->size();
    app.set_global<VaultConflicts>(VaultConflicts{std::move(*conflicts)});
    const SyncStatus* status = app.try_global<SyncStatus>();
    if (count > 0) {
        app.set_global<SyncStatus>(SyncStatus{SyncStatus::Conflicts{count}});
    } else if (status != nullptr && std::holds_alternative<SyncStatus::Conflicts>(status->state)) {
        app.set_global<SyncStatus>(SyncStatus{SyncStatus::Synced{}});
    }
    return {};
}

// Settles one conflict. `KeepRemote` applies the server side, `KeepLocal` stores and queues the
// local one, and `DuplicateLocal` applies the server side to the original id and adds the local
// item under a new id. Without a local payload, `DuplicateLocal` does the same as `KeepRemote`.
Result<void> resolve_vault_conflict_inner(ui::App& app, const Uuid& item_id, ConflictChoice choice, bool start_pass) {
    const Vault* open_vault = app.try_global<Vault>();
    if (open_vault == nullptr) return fail("no vault is open");
    const Uuid vault_id = open_vault->id;
    // A view into the open vault's key, not a copy, so that vault must stay in place until the
    // last encryption below.
    const std::span<const std::uint8_t> key = open_vault->key.span();

    auto sides = read_stored_sides(app, item_id, vault_id);
    if (!sides) return fail(sides.error());
    const std::string now = vault_timestamp(quorvane_core::UtcDateTime::now());

    // Everything that can fail without writing is done first.
    std::optional<RemoteSide> remote;
    std::optional<LocalConflictPayload> local;
    ContentRecord local_record;
    std::optional<VaultItemKind> deleted_local_kind;
    Uuid duplicate_id;
    std::vector<std::uint8_t> duplicate_blob;
    ContentRecord duplicate_record;
    VaultItemKind duplicate_kind = VaultItemKind::SshHost;

    if (choice == ConflictChoice::KeepRemote || choice == ConflictChoice::DuplicateLocal) {
        auto prepared = prepare_remote(item_id, *sides, vault_id, key);
        if (!prepared) return fail(prepared.error());
        remote = std::move(*prepared);
    }
    // Skipped for `KeepRemote`, so an unreadable local payload cannot stop the user from taking
    // the server's version.
    if (sides->local_payload && choice != ConflictChoice::KeepRemote) {
        auto opened = decrypt_local_conflict_payload(key, vault_id, item_id, *sides->local_payload);
        if (!opened) return fail(opened.error());
        local = std::move(*opened);
    }
    if (choice == ConflictChoice::KeepLocal) {
        if (local) {
            auto record = read_content_record(item_id, local->item.kind, local->item.content);
            if (!record) return fail(record.error());
            local_record = std::move(*record);
        } else {
            // No local payload means the local side is a deletion. Its kind comes from the loaded
            // conflict list, so the item must be in that list; otherwise this fails before
            // anything is written.
            for (const VaultConflict& conflict : vault_conflicts(app).conflicts) {
                if (conflict.item_id == item_id) deleted_local_kind = conflict.kind;
            }
            if (!deleted_local_kind) return fail("missing conflict kind");
        }
    }
    if (choice == ConflictChoice::DuplicateLocal && local) {
        duplicate_id = Uuid::new_v7();
        duplicate_kind = local->item.kind;
        JsonValue copy = local->item.content;
        // Known hosts and user preferences are copied without changing their content.
        if (duplicate_kind != VaultItemKind::SshKnownHost && duplicate_kind != VaultItemKind::UserPreferences) {
            suffix_duplicate_name(copy);
        }
        auto record = read_content_record(duplicate_id, duplicate_kind, copy);
        if (!record) return fail(record.error());
        duplicate_record = std::move(*record);
        auto plaintext = write_encrypted_vault_item_payload(duplicate_kind, copy);
        if (!plaintext) return fail(plaintext.error());
        // The item id goes into the encryption, so the copy is encrypted anew under its own id
        // instead of reusing the local blob.
        auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(key, vault_id.to_string(), duplicate_id.to_string(),
                                                                    quorvane_core::as_bytes(*plaintext));
        if (!blob) return fail(blob.error());
        duplicate_blob = std::move(*blob);
    }

    // The choice's writes and the removal of the conflict row, together.
    {
        // This scope gives the connection back before the refresh below, which takes it again to
        // read the conflicts.
        db::DbGuard connection = db::db_conn(app);
        auto transaction = db::Transaction::begin(*connection);
        if (!transaction) return fail(transaction.error());
        // Starts as success. Each later step runs only while it still holds, so the first error is
        // the one returned.
        Result<void> written;
        if (remote) {
            written = write_remote(*connection, item_id, *sides, vault_id, now, *remote);
        }
        if (written && choice == ConflictChoice::KeepLocal && local) {
            // The local blob is stored at the server's version and queued with that same version:
            // if the server is at 7, both the row and the outbox op carry 7.
            written = discard(
                connection->execute(kUpsertServerSide, item_id, vault_id, local->blob, sides->remote_version, now));
            // After a failed write this is only a placeholder, and the checks on `written` keep it
            // from being read.
            auto payload = written ? upsert_payload_bytes(local->blob) : Result<std::vector<std::uint8_t>>();
            if (written && !payload) written = std::unexpected(payload.error());
            if (written) {
                written = write_sync_outbox_op(*connection, vault_id, item_id, sides->remote_version, "upsert",
                                               std::span<const std::uint8_t>(*payload), now);
            }
        } else if (written && choice == ConflictChoice::KeepLocal) {
            // The local deletion is kept: the row is flagged at the server's version and a
            // "delete" op is queued without a payload.
            written =
                discard(connection->execute(kMarkDeletedAtVersion, sides->remote_version, now, item_id, vault_id));
            if (written) {
                written = write_sync_outbox_op(*connection, vault_id, item_id, sides->remote_version, "delete",
                                               std::nullopt, now);
            }
        } else if (written && choice == ConflictChoice::DuplicateLocal && local) {
            // A plain INSERT, so an id already in the vault is an error and not an overwrite. The
            // row and its outbox op both carry -1 as the version.
            written = discard(connection->execute(
                "INSERT INTO vault_items (id, vault_id, blob, is_deleted, server_version, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, FALSE, -1, ?4, ?4)",
                duplicate_id, vault_id, duplicate_blob, now));
            auto payload = written ? upsert_payload_bytes(duplicate_blob) : Result<std::vector<std::uint8_t>>();
            if (written && !payload) written = std::unexpected(payload.error());
            if (written) {
                written = write_sync_outbox_op(*connection, vault_id, duplicate_id, -1, "upsert",
                                               std::span<const std::uint8_t>(*payload), now);
            }
        }
        // The conflict row goes last and in the same transaction, so it disappears only together
        // with the writes that settle it.
        if (written) {
            written = discard(connection->execute("DELETE FROM sync_conflicts WHERE item_id = ?1 AND vault_id = ?2",
                                                  item_id, vault_id));
        }
        if (!written) return written;  // rolled back with the transaction
        if (auto committed = transaction->commit(); !committed) return committed;
    }

    // Reached only after the commit. An error from here on does not undo the stored resolution.
    vault_items_mut(app, [&](VaultItems& items) {
        if (remote) {
            apply_remote_to_memory(items, item_id, *remote);
        }
        if (choice == ConflictChoice::KeepLocal && local) {
            items.insert_record(item_id, std::move(local_record));
        } else if (choice == ConflictChoice::KeepLocal) {
            // The kind is set here, because the preparation fails when it finds none.
            items.remove(item_id, *deleted_local_kind);
        } else if (choice == ConflictChoice::DuplicateLocal && local) {
            items.insert_record(duplicate_id, std::move(duplicate_record));
        }
    });
    if (remote) {
        if (auto reloaded = after_remote_applied(app, item_id); !reloaded) return reloaded;
    }
    // Rebuilds the list from the database, now without this row, and corrects the count in the
    // status.
    if (auto refreshed = refresh_vault_conflicts(app); !refreshed) return refreshed;
    // Comes last, when the queued op is committed and memory is up to date.
    if (start_pass) request_sync(app);
    return {};
}

}  // namespace quorvane::services::vault
