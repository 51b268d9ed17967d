// The pull: the server's changes page by page from the vault's checkpoint, stored without touching items that have
// a pending local change or an open conflict, checkpointed and acknowledged page by page; then the profile.

#include <unordered_set>

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/sync/profile.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault::sync {

namespace db = quorvane::shared::db;
namespace http = quorvane::services::http;
namespace session = quorvane::services::session;
using quorvane_core::fail;

namespace {

using UuidSet = std::unordered_set<Uuid>;

std::string page_path(const Uuid& vault_id, std::int64_t after) {
    return fmt::format("vaults/pull/{}/{}", vault_id.to_string(), after);
}

// The pull may still apply what it received: a token is live and the pass's vault is the open one.
bool pull_is_current(ui::App& app, const Uuid& vault_id) {
    if (!live_device_token_present()) return false;
    const Vault* open = app.try_global<Vault>();
    return open != nullptr && open->id == vault_id;
}

// Pulled rows can always be fetched again, so their commits do not wait for the disk. With a write-ahead log a power
// cut loses only the newest commits, and in order: a lost page takes the checkpoint written after it along, and the
// next pull asks for that page again. The rest of the program's writes (local changes waiting in the outbox) keep the
// connection's full flush, put back when this ends; without a write-ahead log nothing is relaxed.
class UnflushedCommits {
public:
    // Reads both settings first. If a read fails, or synchronous is already 1 (NORMAL) or 0 (OFF),
    // nothing changes and restore_ stays empty. FULL reads back as 2: it is lowered to NORMAL, and
    // the destructor puts 2 back.
    explicit UnflushedCommits(db::Connection& connection) : connection_(connection) {
        auto mode =
            connection.query_row("PRAGMA journal_mode", [](const db::Statement& row) { return row.column_text(0); });
        auto level =
            connection.query_row("PRAGMA synchronous", [](const db::Statement& row) { return row.column_int64(0); });
        if (mode && *mode == "wal" && level && *level > 1 && connection.execute_batch("PRAGMA synchronous = NORMAL")) {
            restore_ = *level;
        }
    }
    UnflushedCommits(const UnflushedCommits&) = delete;
    UnflushedCommits& operator=(const UnflushedCommits&) = delete;
    ~UnflushedCommits() {
        if (restore_) (void)connection_.execute_batch(fmt::format("PRAGMA synchronous = {}", *restore_));
    }

private:
    db::Connection& connection_;
    std::optional<std::int64_t> restore_;
};

// Reads the version the next pull continues from. A vault without a row gives -1, which starts the
// pull from the beginning, while a database error is returned and not taken for a missing
// checkpoint.
quorvane_core::Result<std::int64_t> read_checkpoint(ui::App& app, const Uuid& vault_id) {
    auto connection = shared::db::db_conn(app);
    auto statement =
        connection->query("SELECT last_pulled_version FROM sync_checkpoints WHERE vault_id = ?1", vault_id);
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return std::int64_t{-1};
    return statement->column_int64(0);
}

// Inserts the vault's row or moves the existing one, so a first pull and a later one take the same
// path. The version must belong to a page that is already committed: written earlier, a failure in
// between would make the next pull skip that page.
quorvane_core::Result<void> write_checkpoint(ui::App& app, const Uuid& vault_id, std::int64_t version) {
    auto connection = shared::db::db_conn(app);
    UnflushedCommits unflushed(*connection);
    auto written = connection->execute(
        "INSERT INTO sync_checkpoints (vault_id, last_pulled_version) VALUES (?1, ?2) ON CONFLICT(vault_id) DO "
        "UPDATE SET last_pulled_version = excluded.last_pulled_version",
        vault_id, version);
    if (!written) return fail(written.error());
    return {};
}

// Stores one page in two stages: first the encrypted blobs in one database transaction, then the
// decrypted contents in the in-memory store, with both skipping the same ids. If decryption fails
// in the second stage, the rows are already committed, but the caller then writes no checkpoint,
// so the next pull asks from the same version and the upsert overwrites them.
quorvane_core::Result<void> apply_server_vault_items(ui::App& app, const Uuid& vault_id,
                                                     quorvane_core::crypto::EnvelopeOpener& opener,
                                                     const std::vector<ServerVaultItem>& items) {
    UuidSet conflict_ids;
    UuidSet pending_ids;
    {
        auto connection = shared::db::db_conn(app);
        auto conflicts = load_conflict_item_ids(*connection, vault_id);
        if (!conflicts) return fail(conflicts.error());
        auto pending = load_pending_item_ids(*connection, vault_id);
        if (!pending) return fail(pending.error());
        conflict_ids.insert(conflicts->begin(), conflicts->end());
        pending_ids.insert(pending->begin(), pending->end());
        // Conflicts join the pending ids because recording a conflict deletes the item's outbox
        // row; without this, a pulled version would overwrite the local item while its conflict is
        // still open. conflict_ids stays separate to pick out the rows whose remote side needs an
        // update.
        pending_ids.insert(conflict_ids.begin(), conflict_ids.end());

        // SQLite does not change `synchronous` inside a transaction, so the level is lowered
        // before begin. Declared ahead of the transaction, this object is also destroyed after it,
        // and the restore runs outside it too.
        UnflushedCommits unflushed(*connection);
        auto transaction = db::Transaction::begin(*connection);
        if (!transaction) return fail(transaction.error());
        // created_at is left out of the update, so an existing row keeps the one it was inserted
        // with. A deleted item keeps its row, with is_deleted set.
        auto upsert = connection->prepare(
            "INSERT INTO vault_items (id, vault_id, blob, is_deleted, server_version, created_at, updated_at) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(vault_id, id) DO UPDATE SET blob = excluded.blob, is_deleted = "
            "excluded.is_deleted, server_version = excluded.server_version, updated_at = excluded.updated_at");
        if (!upsert) return fail(upsert.error());
        for (const ServerVaultItem& item : items) {
            // An item in conflict gets only its remote side renewed, so a later choice works with
            // the newer server copy. With version 7 recorded and version 9 pulled, remote_version
            // becomes 9 and the vault_items row stays as it is.
            if (conflict_ids.contains(item.id)) {
                auto updated = connection->execute(
                    "UPDATE sync_conflicts SET remote_blob = ?1, remote_is_deleted = ?2, remote_version = ?3, "
                    "detected_at = ?4 WHERE item_id = ?5 AND vault_id = ?6",
                    item.blob, item.is_deleted, item.version, vault_timestamp(UtcDateTime::now()), item.id, vault_id);
                if (!updated) return fail(updated.error());
            }
            if (pending_ids.contains(item.id)) continue;
            auto bound = upsert->bind_all(item.id, vault_id, item.blob, item.is_deleted, item.version,
                                          vault_timestamp(item.created_at), vault_timestamp(item.updated_at));
            if (!bound) return fail(bound.error());
            if (auto ran = upsert->run(); !ran) return fail(ran.error());
            if (auto reset = upsert->reset(); !reset) return fail(reset.error());
        }
        *upsert = db::Statement();
        if (auto committed = transaction->commit(); !committed) return committed;
    }

    bool preferences_touched = false;
    const Uuid preferences_id = types::user_preferences_item_id();
    quorvane_core::Result<void> applied = vault_items_mut(app, [&](VaultItems& store) -> quorvane_core::Result<void> {
        for (const ServerVaultItem& item : items) {
            if (pending_ids.contains(item.id)) continue;
            // Deleted items are decrypted as well, because removing them from the store needs the
            // kind, which comes out of the blob.
            auto decrypted = decrypt_raw_vault_item(opener, vault_id, item.id, item.blob);
            if (!decrypted) return fail(decrypted.error());
            if (item.is_deleted) {
                store.remove(item.id, decrypted->kind);
            } else if (auto inserted = store.insert(item.id, decrypted->kind, std::move(decrypted->content));
                       !inserted) {
                return inserted;
            }
            if (item.id == preferences_id) preferences_touched = true;
        }
        return {};
    });
    if (!applied) return applied;
    // Done once, after the whole page is in the store. A deletion of the preferences item counts
    // too; one skipped as pending does not.
    if (preferences_touched) {
        if (auto settings = refresh_app_settings(app); !settings) return fail(settings.error());
    }
    return {};
}

}  // namespace

// The vault id is taken by value, so it lives in the coroutine frame across every co_await. The
// session or the open vault may change during a wait, which is why pull_is_current is asked again
// before a page is stored or checkpointed and before the profile is applied. When it says no, the
// pull ends as a success, with no error to show.
ui::Task<SyncResult<>> pull_vault_inner(ui::App& app, Uuid vault_id) {
    auto checkpoint = read_checkpoint(app, vault_id);
    if (!checkpoint) co_return std::unexpected(SyncError::other(checkpoint.error()));
    std::int64_t start = *checkpoint;
    bool full_repull = false;
    auto client = http::app_http_client(app);
    if (auto refreshed = co_await refresh_device_token_if_needed(app, vault_id); !refreshed) {
        co_return std::unexpected(std::move(refreshed.error()));
    }

    // One cipher context with the vault key opens every pulled blob; each blob brings its own nonce.
    std::optional<quorvane_core::crypto::EnvelopeOpener> opener;
    std::optional<SyncUserProfile> profile;
    // The next page's request, sent before the page in hand is stored: the server makes it meanwhile.
    std::optional<ui::Task<quorvane_core::Result<http::HttpResponse>>> next_page;
    for (;;) {
        if (!pull_is_current(app, vault_id)) co_return SyncResult<>{};
        if (!next_page) next_page.emplace(http::get_server_json(client, page_path(vault_id, start)));
        auto sent = co_await std::move(*next_page);
        next_page.reset();
        if (!sent) co_return std::unexpected(SyncError::unreachable(sent.error()));
        const std::uint16_t status = sent->status();
        if (status < 200 || status > 299) {
            auto reply = co_await std::move(*sent).error_response();
            if (!reply) co_return std::unexpected(SyncError::other(reply.error()));
            if (status == 409) {
                auto compacted = read_error_reply<SyncHistoryCompactedResponse>(reply->body, "vault_history_compacted");
                if (!compacted) co_return std::unexpected(SyncError::other(compacted.error()));
                if (!*compacted)
                    co_return std::unexpected(SyncError::other("Sync conflict. Review the blocked vault changes."));
                // At -1 the pull already started from the beginning, and full_repull allows one
                // restart per pass, so the loop cannot go round for ever. From 120, a first
                // compaction reply deletes the checkpoint and restarts at -1; a second one, even
                // on a later page, ends the pull with this error.
                if (start == -1 || full_repull) {
                    co_return std::unexpected(
                        SyncError::other("Sync history was compacted. Full sync could not recover."));
                }
                if (pull_is_current(app, vault_id)) {
                    auto connection = shared::db::db_conn(app);
                    if (auto deleted =
                            connection->execute("DELETE FROM sync_checkpoints WHERE vault_id = ?1", vault_id);
                        !deleted) {
                        co_return std::unexpected(SyncError::other(deleted.error()));
                    }
                }
                start = -1;
                full_repull = true;
                continue;
            }
            if (status == 401) co_return std::unexpected(SyncError::session_expired());
            if (status == 403) co_return std::unexpected(SyncError::access_denied());
            co_return std::unexpected(
                SyncError::other(fmt::format("Server error ({}). {}", status, reply->message.value_or(""))));
        }
        auto page = co_await std::move(*sent).json<PullResponse>();
        if (!page) co_return std::unexpected(SyncError::other(page.error()));
        if (!pull_is_current(app, vault_id)) co_return SyncResult<>{};
        // Asks ahead only when the version moves forward. From start 40, with next 90 and latest
        // 200, the page after 90 is requested now; start becomes 90 at the end of the round, so
        // the reply awaited then matches it.
        if (page->has_more && page->next_version < page->latest_version && page->next_version > start) {
            next_page.emplace(http::start_server_request(client, http::HttpRequestMethod::Get,
                                                         page_path(vault_id, page->next_version), {}));
        }

        // Made at the first page, just after pull_is_current confirmed that the open vault is the
        // one being pulled, so the key belongs to it. Later pages reuse the opener.
        if (!opener) {
            auto created = quorvane_core::crypto::EnvelopeOpener::create(vault(app).key.span());
            if (!created) co_return std::unexpected(SyncError::other(created.error()));
            opener.emplace(std::move(*created));
        }
        if (auto stored = apply_server_vault_items(app, vault_id, *opener, page->items); !stored) {
            co_return std::unexpected(SyncError::other(stored.error()));
        }
        if (auto conflicts = refresh_vault_conflicts(app); !conflicts) {
            co_return std::unexpected(SyncError::other(conflicts.error()));
        }
        // The conflicts were read again just above, since the page may have renewed one. The
        // status becomes synced only with no conflict left, and a missing status global is not
        // created here.
        if (app.has_global<VaultConflicts>() && vault_conflicts(app).conflicts.empty() &&
            app.has_global<SyncStatus>()) {
            app.set_global(SyncStatus{SyncStatus::Synced{}});
        }
        // A page of a session that ended meanwhile is neither checkpointed nor acknowledged for it.
        if (!pull_is_current(app, vault_id)) co_return SyncResult<>{};
        if (auto written = write_checkpoint(app, vault_id, page->next_version); !written) {
            co_return std::unexpected(SyncError::other(written.error()));
        }

        // The acknowledgement follows the checkpoint, so the server is not told of a version whose
        // checkpoint failed to be written. If the acknowledgement itself fails the pull ends, but
        // the page stays stored and the next pull goes on after it.
        auto acked = co_await http::post_server_json(client, "vaults/ack", AckRequest{vault_id, page->next_version});
        if (!acked) co_return std::unexpected(SyncError::other(acked.error()));
        const std::uint16_t ack_status = acked->status();
        if (ack_status < 200 || ack_status > 299) {
            auto reply = co_await std::move(*acked).error_response();
            if (!reply) co_return std::unexpected(SyncError::other(reply.error()));
            if (ack_status == 401) co_return std::unexpected(SyncError::session_expired());
            if (ack_status == 403) co_return std::unexpected(SyncError::access_denied());
            co_return std::unexpected(
                SyncError::other(fmt::format("Server error ({}). {}", ack_status, reply->message.value_or(""))));
        }

        profile = std::move(page->profile);
        // Both signs are needed: a page with has_more set but next_version and latest_version both
        // 200 is the last one.
        const bool more = page->has_more && page->next_version < page->latest_version;
        if (more && page->next_version <= start) {
            // A server that claims more without moving forward would keep the client asking for ever.
            co_return std::unexpected(SyncError::other(fmt::format(
                "Server pull page did not advance (next version {} after {}).", page->next_version, start)));
        }
        start = page->next_version;
        if (!more) break;
    }

    if (!pull_is_current(app, vault_id)) co_return SyncResult<>{};
    // apply_account_profile needs AuthState, so without it the pull succeeds with the items stored
    // and the profile left alone.
    if (!app.has_global<session::AuthState>() || !profile) co_return SyncResult<>{};
    if (auto applied = apply_account_profile(app, profile->username, profile->avatar_color, profile->avatar_url);
        !applied) {
        co_return std::unexpected(SyncError::other(applied.error()));
    }
    co_return SyncResult<>{};
}

}  // namespace quorvane::services::vault::sync
