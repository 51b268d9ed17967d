// Opening stored item blobs and loading the open vault's items into memory.

#include <openssl/crypto.h>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

using quorvane_core::fail;

namespace {

// The statement must select the id as its first column and take the vault id as its only
// parameter.
Result<std::vector<Uuid>> read_ids(db::Connection& connection, std::string_view sql, const Uuid& vault_id) {
    return connection.query_rows(
        sql, [](const db::Statement& statement) { return statement.column_uuid(0); }, vault_id);
}

}  // namespace

namespace {

// The payload of an opened item blob; the plaintext is wiped once read.
Result<DecryptedVaultItem> read_opened_item(const Uuid& item_id, Result<quorvane_core::crypto::Bytes> plaintext) {
    if (!plaintext) {
        return fail(plaintext.error());
    }
    auto payload = read_encrypted_vault_item_payload(quorvane_core::as_text(*plaintext));
    // Wiped before the parse result is checked, so an unreadable payload does not skip the wipe.
    // An empty buffer is passed over because its data pointer may be null.
    if (!plaintext->empty()) {
        OPENSSL_cleanse(plaintext->data(), plaintext->size());
    }
    if (!payload) {
        return fail(payload.error());
    }
    // The id is the one the caller asked for; the payload supplies only the kind and the content.
    return DecryptedVaultItem{item_id, payload->kind, std::move(payload->content)};
}

}  // namespace

// The associated data is built from both ids, so a blob stored under another item or in another
// vault does not open.
Result<DecryptedVaultItem> decrypt_raw_vault_item(std::span<const std::uint8_t> vault_key, const Uuid& vault_id,
                                                  const Uuid& item_id, std::span<const std::uint8_t> blob) {
    return read_opened_item(
        item_id,
        quorvane_core::crypto::decrypt_aad(
            vault_key, quorvane_core::crypto::vault_item_associated_data(vault_id.to_string(), item_id.to_string()),
            blob));
}

// For opening many blobs with one key. Both overloads must build the same associated data, or a
// blob would open through one and fail through the other.
Result<DecryptedVaultItem> decrypt_raw_vault_item(quorvane_core::crypto::EnvelopeOpener& opener, const Uuid& vault_id,
                                                  const Uuid& item_id, std::span<const std::uint8_t> blob) {
    return read_opened_item(item_id, opener.open(quorvane_core::crypto::vault_item_associated_data(vault_id.to_string(),
                                                                                                   item_id.to_string()),
                                                 blob));
}

Result<void> load_local_vault_items(ui::App& app) {
    const Vault* open_vault = app.try_global<Vault>();
    if (open_vault == nullptr) {
        return fail("no vault is open");
    }
    struct Row {
        Uuid id;
        std::vector<std::uint8_t> blob;
    };
    // The rows are collected first, so that the connection guard is gone before the decryption
    // starts. The query sets no order, so newly added items enter the lists in whatever order the
    // database returns them.
    std::vector<Row> rows;
    {
        db::DbGuard connection = db::db_conn(app);
        auto statement = connection->query(
            "SELECT id, blob FROM vault_items WHERE vault_id = ?1 AND is_deleted = FALSE", open_vault->id);
        if (!statement) {
            return fail(statement.error());
        }
        while (true) {
            // A step has three outcomes: an error, false after the last row, or true with a row to
            // read.
            auto row = statement->step();
            if (!row) {
                return fail(row.error());
            }
            if (!*row) {
                break;
            }
            auto id = statement->column_uuid(0);
            if (!id) {
                return fail(id.error());
            }
            auto blob = statement->column_blob(1);
            if (!blob) {
                return fail(blob.error());
            }
            rows.push_back(Row{*id, std::move(*blob)});
        }
    }

    // One opener serves all rows, so the key is not set up again for each blob.
    auto opener = quorvane_core::crypto::EnvelopeOpener::create(open_vault->key.span());
    if (!opener) {
        return fail(opener.error());
    }
    // Nothing here empties the store: items with a known id are replaced, and items that are only
    // in memory stay. The first blob that cannot be opened or read ends the load with its error.
    return vault_items_mut(app, [&](VaultItems& items) -> Result<void> {
        for (const Row& row : rows) {
            auto item = decrypt_raw_vault_item(*opener, open_vault->id, row.id, row.blob);
            if (!item) {
                return fail(item.error());
            }
            // The preferences row is selected and decrypted like the others, but `insert` drops it
            // and reports success.
            if (auto inserted = items.insert(item->id, item->kind, std::move(item->content)); !inserted) {
                return fail(inserted.error());
            }
        }
        return {};
    });
}

Result<std::vector<Uuid>> load_conflict_item_ids(db::Connection& connection, const Uuid& vault_id) {
    return read_ids(connection, "SELECT item_id FROM sync_conflicts WHERE vault_id = ?1", vault_id);
}

Result<std::vector<Uuid>> load_pending_item_ids(db::Connection& connection, const Uuid& vault_id) {
    // UNION removes duplicates, so an item that has both a queued operation and a conflict is
    // returned once.
    return read_ids(connection,
                    "SELECT item_id FROM sync_outbox WHERE vault_id = ?1 UNION SELECT item_id FROM sync_conflicts "
                    "WHERE vault_id = ?1",
                    vault_id);
}

}  // namespace quorvane::services::vault
