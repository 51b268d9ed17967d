// mutate_vault: the one path of every local change. The cascade, the sealing and the writes happen first, in one
// transaction; memory changes only after the commit, so a failure at any step leaves memory and database in step.

#include <openssl/crypto.h>

#include <algorithm>

#include "quorvane/services/vault/jump_hosts.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

using quorvane_core::fail;
using types::SshHostAuth;

namespace {

// A batch element after the cascade: its id is known and an upsert's content has been read into its record.
struct PreparedChange {
    bool is_delete = false;
    VaultItemKind kind = VaultItemKind::SshHost;
    Uuid id;
    // Points into the batch or the cascade it was prepared from, so neither may be resized or
    // destroyed before `write_change` has used it.
    const JsonValue* content = nullptr;  // upserts only
    ContentRecord record;                // upserts only
};

// The rewrites that deleting a key, an identity or a host implies for the items that refer to it, from the items as
// they are before the batch. A host whose jump host goes connects directly again.
std::vector<VaultMutation> derive_cascade(const VaultItems& items, std::span<const VaultMutation> batch) {
    std::vector<VaultMutation> cascade;
    for (const VaultMutation& mutation : batch) {
        // Only deletions have consequences for other items; upserts are passed over.
        const auto* deletion = std::get_if<VaultMutation::Delete>(&mutation.change);
        if (deletion == nullptr) {
            continue;
        }
        if (deletion->kind == VaultItemKind::SshHost) {
            for (const auto& host : items.ssh_hosts) {
                // The deleted host itself is left out, which matters if it names itself as its
                // jump host.
                if (host.content.jump_host_id == deletion->id && host.id != deletion->id) {
                    // The rewrite is made on a copy, because the items in memory may change only
                    // after the commit.
                    SshHost copy = host.content;
                    copy.jump_host_id.reset();
                    cascade.push_back(VaultMutation::upsert(VaultItemKind::SshHost, host.id, to_content_value(copy)));
                }
            }
        } else if (deletion->kind == VaultItemKind::SshKey) {
            for (const auto& host : items.ssh_hosts) {
                const auto* key = std::get_if<SshHostAuth::Key>(&host.content.auth.value);
                if (key != nullptr && key->key_id == deletion->id) {
                    SshHost copy = host.content;
                    // Key authentication cannot stay without its key. The user name is carried
                    // over, and the password is left empty because none is known for this host.
                    copy.auth.value = SshHostAuth::Password{key->username, ""};
                    cascade.push_back(VaultMutation::upsert(VaultItemKind::SshHost, host.id, to_content_value(copy)));
                }
            }
            for (const auto& identity : items.ssh_identities) {
                if (identity.content.key_id == deletion->id) {
                    // A profile on a key keeps that key's passphrase in its password field: it goes with the key,
                    // or the profile would turn into a password profile that sends it to every host using it.
                    SshIdentity copy = identity.content;
                    copy.key_id.reset();
                    copy.password.reset();
                    cascade.push_back(
                        VaultMutation::upsert(VaultItemKind::SshIdentity, identity.id, to_content_value(copy)));
                }
            }
        } else if (deletion->kind == VaultItemKind::SshIdentity) {
            // Read from the store as it is before the deletion, since the hosts take over what the
            // identity held. It is null when the store does not have the identity.
            const auto* identity = find_item<SshIdentity>(items, deletion->id);
            for (const auto& host : items.ssh_hosts) {
                const auto* uses = std::get_if<SshHostAuth::Identity>(&host.content.auth.value);
                if (uses == nullptr || uses->identity_id != deletion->id) {
                    continue;
                }
                SshHost copy = host.content;
                // The key has to be tested before the password, because an identity with a key
                // keeps the key's passphrase in its password field. With key K and user "ops" the
                // host gets Key{K, "ops"}; testing the password first would make the passphrase a
                // login password.
                if (identity != nullptr && identity->content.key_id) {
                    copy.auth.value = SshHostAuth::Key{*identity->content.key_id, identity->content.username};
                } else if (identity != nullptr && identity->content.password) {
                    copy.auth.value = SshHostAuth::Password{identity->content.username, *identity->content.password};
                } else {
                    copy.auth.value = SshHostAuth::Password{"", ""};
                }
                cascade.push_back(VaultMutation::upsert(VaultItemKind::SshHost, host.id, to_content_value(copy)));
            }
        }
    }
    return cascade;
}

// Fills in missing ids and reads the contents, appending to `prepared` so that the cascade and the
// batch end up in one list. It does not touch the database or the store, so stopping at an
// unreadable content leaves both unchanged.
Result<void> prepare(std::span<VaultMutation> elements, std::vector<PreparedChange>& prepared) {
    for (VaultMutation& mutation : elements) {
        PreparedChange change;
        if (auto* deletion = std::get_if<VaultMutation::Delete>(&mutation.change)) {
            change.is_delete = true;
            change.kind = deletion->kind;
            change.id = deletion->id;
        } else {
            auto& upsert = std::get<VaultMutation::Upsert>(mutation.change);
            if (!upsert.id) {
                // Written into the caller's element, so the caller can read the id of the new item
                // after the call.
                upsert.id = Uuid::new_v7();
            }
            change.kind = upsert.kind;
            change.id = *upsert.id;
            change.content = &upsert.content;
            // Preferences give a monostate record here: their row is still written from `content`,
            // while the store ignores the record.
            auto record = read_content_record(change.id, upsert.kind, upsert.content);
            if (!record) {
                return fail(record.error());
            }
            change.record = std::move(*record);
        }
        prepared.push_back(std::move(change));
    }
    return {};
}

// Refuses changes after which a host's jump hosts would loop, judged on the hosts as the changes leave them.
Result<void> check_jump_hosts(const VaultItems& items, std::span<const PreparedChange> changes) {
    // Only an upserted host that names a jump host can add a link. Deletions carry an empty record
    // and so never match.
    const bool touches_jumps = std::any_of(changes.begin(), changes.end(), [](const PreparedChange& change) {
        const auto* host = std::get_if<SshHost>(&change.record);
        return host != nullptr && host->jump_host_id.has_value();
    });
    if (!touches_jumps) return {};
    // The changes are tried out on a copy in the order in which they will be written, so a later
    // change to the same host wins here too.
    std::vector<VaultItem<SshHost>> hosts = items.ssh_hosts;
    for (const PreparedChange& change : changes) {
        if (change.kind != VaultItemKind::SshHost) continue;
        auto found = std::find_if(hosts.begin(), hosts.end(), [&](const auto& host) { return host.id == change.id; });
        if (change.is_delete) {
            if (found != hosts.end()) hosts.erase(found);
        } else if (found != hosts.end()) {
            // `std::get` cannot throw here, since an upsert of kind `SshHost` was read into an
            // `SshHost` record by `prepare`.
            found->content = std::get<SshHost>(change.record);
        } else {
            hosts.push_back(VaultItem<SshHost>{change.id, std::get<SshHost>(change.record)});
        }
    }
    // All changes have to be in place before the first check. If a batch points A at B and B at A,
    // either change may look harmless alone, but with both applied the walk from A reports "A -> B
    // -> A". Only changed hosts are starting points, so a loop that none of them leads into does
    // not block the save.
    for (const PreparedChange& change : changes) {
        const auto* host = std::get_if<SshHost>(&change.record);
        if (host == nullptr || !host->jump_host_id) continue;
        if (auto loop = jump_host_loop(hosts, VaultItem<SshHost>{change.id, *host})) return std::unexpected(*loop);
    }
    return {};
}

Result<std::int64_t> base_version(db::Connection& connection, const Uuid& vault_id, const Uuid& item_id) {
    auto version = connection.query_optional_row(
        "SELECT server_version FROM vault_items WHERE vault_id = ?1 AND id = ?2",
        [](const db::Statement& statement) { return statement.column_int64(0); }, vault_id, item_id);
    if (!version) {
        return fail(version.error());
    }
    // -1 stands for an item that has no row yet. The query does not filter on `is_deleted`, so a
    // deleted item still yields its stored version.
    return version->value_or(-1);
}

// Writes the item row and the matching outbox operation. The caller must hold a transaction,
// because a failure between the two writes would otherwise leave a changed row that is not queued
// for sync.
Result<void> write_change(db::Connection& connection, const Vault& vault, const PreparedChange& change,
                          const std::string& timestamp) {
    auto base = base_version(connection, vault.id, change.id);
    if (!base) {
        return fail(base.error());
    }
    if (change.is_delete) {
        // The row is marked and not removed, so its server version remains available as the base
        // of this operation and of later ones.
        auto updated = connection.execute(
            "UPDATE vault_items SET is_deleted = TRUE, updated_at = ?1 WHERE vault_id = ?2 AND id = ?3", timestamp,
            vault.id, change.id);
        if (!updated) {
            return fail(updated.error());
        }
        return write_sync_outbox_op(connection, vault.id, change.id, *base, "delete", std::nullopt, timestamp);
    }
    auto plaintext = write_encrypted_vault_item_payload(change.kind, *change.content);
    if (!plaintext) {
        return fail(plaintext.error());
    }
    // Sealed with the same two ids from which `decrypt_raw_vault_item` builds its associated data;
    // with other ids the stored row could not be opened again.
    auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(
        vault.key.span(), vault.id.to_string(), change.id.to_string(), quorvane_core::as_bytes(*plaintext));
    // The plaintext holds the decrypted content; it goes no further than the sealing.
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
    // Checked only after the wipe, so that a failed sealing does not leave the plaintext in
    // memory.
    if (!blob) {
        return fail(blob.error());
    }
    // An existing row keeps its `created_at` and `server_version`, as a local edit does not alter
    // what the server last confirmed. Clearing `is_deleted` brings back an item that had been
    // deleted. For a new row the base of -1 is stored as its version.
    auto inserted = connection.execute(
        "INSERT INTO vault_items (id, vault_id, blob, is_deleted, server_version, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, FALSE, ?4, ?5, ?6) ON CONFLICT(vault_id, id) DO UPDATE SET blob = excluded.blob, "
        "is_deleted = FALSE, updated_at = excluded.updated_at",
        change.id, vault.id, *blob, *base, timestamp, timestamp);
    if (!inserted) {
        return fail(inserted.error());
    }
    // The queued operation carries the sealed blob, so the content does not enter the outbox as
    // plaintext.
    auto payload = write_upsert_payload(*blob);
    if (!payload) {
        return fail(payload.error());
    }
    return write_sync_outbox_op(connection, vault.id, change.id, *base, "upsert", quorvane_core::as_bytes(*payload),
                                timestamp);
}

}  // namespace

std::string vault_timestamp(const quorvane_core::UtcDateTime& time) { return time.to_database_text(); }

// Keeps one queued operation per item: a later change replaces the earlier one and takes a new
// operation id. The previous row has to be read before the write, because the upsert overwrites
// its id and its `sent` flag. Call it in the transaction that changes the item.
Result<void> write_sync_outbox_op(db::Connection& connection, const Uuid& vault_id, const Uuid& item_id,
                                  std::int64_t base_version, std::string_view kind,
                                  std::optional<std::span<const std::uint8_t>> payload, std::string_view timestamp) {
    const Uuid op_id = Uuid::new_v7();
    // A replaced operation that was sent may have been applied with its reply lost: its id is kept with the row.
    struct Previous {
        Uuid op_id;
        bool sent = false;
        // Raw operation ids, one after another without separators.
        std::vector<std::uint8_t> superseded;
    };
    auto previous = connection.query_optional_row(
        "SELECT op_id, sent, superseded_op_ids FROM sync_outbox WHERE vault_id = ?1 AND item_id = ?2",
        [](const db::Statement& row) -> Result<Previous> {
            auto id = row.column_uuid(0);
            auto sent = row.column_int64(1);
            auto superseded = row.column_blob(2);
            if (!id) return fail(id.error());
            if (!sent) return fail(sent.error());
            if (!superseded) return fail(superseded.error());
            return Previous{*id, *sent != 0, std::move(*superseded)};
        },
        vault_id, item_id);
    if (!previous) {
        return fail(previous.error());
    }
    std::vector<std::uint8_t> superseded;
    if (*previous) {
        superseded = std::move((*previous)->superseded);
        // Only an operation that was sent can have reached the server, so only its id is added. If
        // A was sent and B replaces it, the list becomes [A]; if C then replaces B before B is
        // sent, the list stays [A].
        if ((*previous)->sent) {
            const auto bytes = (*previous)->op_id.span();
            superseded.insert(superseded.end(), bytes.begin(), bytes.end());
        }
    }
    Result<std::int64_t> written = [&] {
        // The conflict target needs a unique key over vault and item. `sent` goes back to 0
        // because the row now holds an operation that has not been sent yet.
        constexpr std::string_view sql =
            "INSERT INTO sync_outbox (op_id, vault_id, item_id, base_version, kind, payload, created_at, sent, "
            "superseded_op_ids) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8) ON CONFLICT(vault_id, item_id) DO UPDATE "
            "SET op_id = excluded.op_id, base_version = excluded.base_version, kind = excluded.kind, "
            "payload = excluded.payload, created_at = excluded.created_at, sent = 0, "
            "superseded_op_ids = excluded.superseded_op_ids";
        if (payload) {
            return connection.execute(sql, op_id, vault_id, item_id, base_version, kind, *payload, timestamp,
                                      superseded);
        }
        // The same statement with a database null for the payload, as deletions pass none.
        return connection.execute(sql, op_id, vault_id, item_id, base_version, kind, db::Null{}, timestamp, superseded);
    }();
    if (!written) {
        return fail(written.error());
    }
    return {};
}

// The items and conflicts start empty, so nothing from a previously open vault remains;
// `load_local_vault_items` relies on this, since it adds to the store without clearing it. The
// vault has to be installed before that load, which fails without it.
void install_open_vault(ui::App& app, Vault open_vault) {
    app.set_global<Vault>(std::move(open_vault));
    app.set_global<SyncStatus>(SyncStatus{SyncStatus::Syncing{}});
    app.set_global<VaultItems>(VaultItems{});
    app.set_global<VaultConflicts>(VaultConflicts{});
}

// Passes a view of the caller's own vector, so ids generated for new items appear in it.
Result<void> mutate_vault(ui::App& app, std::vector<VaultMutation>& batch) {
    return mutate_vault(app, std::span<VaultMutation>(batch));
}

Result<void> mutate_vault(ui::App& app, std::span<VaultMutation> batch) {
    const Vault* open_vault = app.try_global<Vault>();
    const VaultItems* items = app.try_global<VaultItems>();
    if (open_vault == nullptr || items == nullptr) {
        return fail("no vault is open");
    }

    // Declared outside the transaction block because the prepared changes point into it until they
    // have been written.
    std::vector<VaultMutation> cascade = derive_cascade(*items, batch);
    std::vector<PreparedChange> changes;
    changes.reserve(cascade.size() + batch.size());
    // The cascade goes before the batch so that an explicit change to the same item has the last
    // word. When a key and a host using it are deleted together, the host is first rewritten and
    // then deleted, and it ends up deleted in the table, the outbox and memory.
    if (auto prepared = prepare(cascade, changes); !prepared) {
        return prepared;
    }
    if (auto prepared = prepare(batch, changes); !prepared) {
        return prepared;
    }
    if (auto checked = check_jump_hosts(*items, changes); !checked) {
        return checked;
    }

    // Taken once, so all rows and operations of this batch carry the same time.
    const std::string timestamp = vault_timestamp(quorvane_core::UtcDateTime::now());
    {
        // The block releases the transaction and the connection before memory is updated and the
        // flush begins.
        db::DbGuard connection = db::db_conn(app);
        auto transaction = db::Transaction::begin(*connection);
        if (!transaction) {
            return fail(transaction.error());
        }
        for (const PreparedChange& change : changes) {
            if (auto written = write_change(*connection, *open_vault, change, timestamp); !written) {
                return written;  // the transaction rolls back as it goes out of scope
            }
        }
        // A failed commit returns here, before the store has been touched.
        if (auto committed = transaction->commit(); !committed) {
            return committed;
        }
    }

    // Applied in the order of the writes, so repeated changes to one item end the same way in
    // memory as in the table. Nothing in this step can report an error, because the contents were
    // already read by `prepare`.
    vault_items_mut(app, [&](VaultItems& store) {
        for (PreparedChange& change : changes) {
            if (change.is_delete) {
                store.remove(change.id, change.kind);
            } else {
                store.insert_record(change.id, std::move(change.record));
            }
        }
    });
    // Comes last, when the queued operations are committed and the store matches them, so a pass
    // started here does not work on a half-applied batch.
    flush_vault(app);
    return {};
}

}  // namespace quorvane::services::vault
