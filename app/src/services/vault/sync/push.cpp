// The push of the outbox: every pending operation of the vault in one request; the versions the server assigned
// are stored and the applied operations removed in one transaction, a reported conflict is recorded.
//
// A push the server applied but whose reply was lost leaves the operation queued. When an edit then replaces it, the
// new operation conflicts with the device's own earlier version on the server. So before a conflict is recorded,
// the server is asked about every replaced operation of the item that went out: the server recognises an
// operation id it applied and answers with its version. If that version is the server's copy, the copy is this
// device's own and the row is sent again on top of it.

#include <unordered_map>
#include <unordered_set>

#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::vault::sync {

namespace db = quorvane::shared::db;
namespace http = quorvane::services::http;
using quorvane_core::fail;

namespace {

quorvane_core::Result<std::vector<OutboxRow>> read_outbox(db::Connection& connection, const Uuid& vault_id) {
    auto statement = connection.query(
        "SELECT op_id, item_id, kind, base_version, payload FROM sync_outbox WHERE vault_id = ?1", vault_id);
    if (!statement) return fail(statement.error());
    std::vector<OutboxRow> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return fail(row.error());
        if (!*row) {
            if (rows.empty()) return rows;
            statement = db::Statement();
            // From here on these operations may reach the server; an edit that replaces one keeps its id.
            auto sent =
                connection.execute("UPDATE sync_outbox SET sent = 1 WHERE vault_id = ?1 AND sent = 0", vault_id);
            if (!sent) return fail(sent.error());
            return rows;
        }
        OutboxRow out;
        auto op_id = statement->column_uuid(0);
        auto item_id = statement->column_uuid(1);
        auto kind = statement->column_text(2);
        auto base = statement->column_int64(3);
        auto payload = statement->column_optional_blob(4);
        if (!op_id) return fail(op_id.error());
        if (!item_id) return fail(item_id.error());
        if (!kind) return fail(kind.error());
        if (!base) return fail(base.error());
        if (!payload) return fail(payload.error());
        rows.push_back(OutboxRow{*op_id, *item_id, std::move(*kind), *base, std::move(*payload)});
    }
}

quorvane_core::Result<void> apply_push_reply(ui::App& app, const Uuid& vault_id, const std::vector<OutboxRow>& rows,
                                             const PushResponse& reply) {
    std::unordered_map<Uuid, Uuid> submitted;
    for (const auto& row : rows) submitted.emplace(row.op_id, row.item_id);
    std::unordered_set<Uuid> applied;
    for (const auto& op : reply.applied) applied.insert(op.op_id);
    if (applied.size() < reply.applied.size()) {
        return fail("server push response contained duplicate applied operations");
    }
    if (reply.applied.size() != rows.size()) return fail("server push response did not match submitted outbox rows");
    for (const auto& op : reply.applied) {
        auto found = submitted.find(op.op_id);
        if (found == submitted.end() || found->second != op.item_id) {
            return fail("server push response did not match submitted outbox rows");
        }
    }
    auto connection = shared::db::db_conn(app);
    auto transaction = db::Transaction::begin(*connection);
    if (!transaction) return fail(transaction.error());
    auto versioned = connection->prepare("UPDATE vault_items SET server_version = ?1 WHERE vault_id = ?2 AND id = ?3");
    // A row replaced while the push was in flight goes on from the applied version; the fate of the operations it
    // replaced is known now.
    auto rebased = connection->prepare(
        "UPDATE sync_outbox SET base_version = ?1, superseded_op_ids = x'' WHERE vault_id = ?2 AND item_id = ?3");
    // The deletion matches the applied op id only, so a row replaced while the push was in flight stays queued.
    // It also names the row's vault and item (the submitted pair, checked above) so that it finds the row by its
    // key instead of scanning the outbox once per operation.
    auto removed = connection->prepare("DELETE FROM sync_outbox WHERE op_id = ?1 AND vault_id = ?2 AND item_id = ?3");
    if (!versioned) return fail(versioned.error());
    if (!rebased) return fail(rebased.error());
    if (!removed) return fail(removed.error());
    auto run = [](db::Statement& statement, const auto&... args) -> quorvane_core::Result<void> {
        if (auto bound = statement.bind_all(args...); !bound) return bound;
        if (auto ran = statement.run(); !ran) return ran;
        return statement.reset();
    };
    for (const auto& op : reply.applied) {
        if (auto done = run(*versioned, op.version, vault_id, op.item_id); !done) return fail(done.error());
        if (auto done = run(*rebased, op.version, vault_id, op.item_id); !done) return fail(done.error());
        if (auto done = run(*removed, op.op_id, vault_id, op.item_id); !done) return fail(done.error());
    }
    *versioned = db::Statement();
    *rebased = db::Statement();
    *removed = db::Statement();
    return transaction->commit();
}

}  // namespace

quorvane_core::Result<std::optional<SyncConflictResponse>> parse_sync_conflict_response(
    const http::ServerErrorReply& reply) {
    return read_error_reply<SyncConflictResponse>(reply.body, "vault_sync_conflict");
}

quorvane_core::Result<void> record_push_conflict(ui::App& app, const Uuid& pushed_vault_id,
                                                 const SyncConflictResponse& conflict) {
    if (!live_device_token_present()) return {};
    const Vault* open = app.try_global<Vault>();
    if (open == nullptr || open->id != pushed_vault_id) return {};
    const Uuid vault_id = open->id;
    {
        auto connection = shared::db::db_conn(app);
        std::optional<std::vector<std::uint8_t>> local;
        auto statement = connection->query(
            "SELECT payload FROM sync_outbox WHERE item_id = ?1 AND vault_id = ?2 LIMIT 1", conflict.item_id, vault_id);
        if (!statement) return fail(statement.error());
        auto row = statement->step();
        if (!row) return fail(row.error());
        if (*row) {
            auto payload = statement->column_optional_blob(0);
            if (!payload) return fail(payload.error());
            local = std::move(*payload);
        }
        statement = db::Statement();
        std::optional<std::vector<std::uint8_t>> remote_blob;
        bool remote_is_deleted = false;
        std::int64_t remote_version = -1;
        if (conflict.item) {
            remote_blob = conflict.item->blob;
            remote_is_deleted = conflict.item->is_deleted;
            remote_version = conflict.item->version;
        }
        const std::string now = vault_timestamp(UtcDateTime::now());
        auto transaction = db::Transaction::begin(*connection);
        if (!transaction) return fail(transaction.error());
        auto inserted = connection->execute(
            "INSERT INTO sync_conflicts (item_id, vault_id, local_payload, remote_blob, remote_is_deleted, "
            "remote_version, detected_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(vault_id, item_id) DO UPDATE "
            "SET local_payload = excluded.local_payload, remote_blob = excluded.remote_blob, remote_is_deleted = "
            "excluded.remote_is_deleted, remote_version = excluded.remote_version, detected_at = excluded.detected_at",
            conflict.item_id, vault_id, local, remote_blob, remote_is_deleted, remote_version, now);
        if (!inserted) return fail(inserted.error());
        auto deleted = connection->execute("DELETE FROM sync_outbox WHERE item_id = ?1 AND vault_id = ?2",
                                           conflict.item_id, vault_id);
        if (!deleted) return fail(deleted.error());
        if (auto committed = transaction->commit(); !committed) return committed;
    }
    if (conflict.item_id == types::user_preferences_item_id()) {
        return resolve_vault_conflict_inner(app, conflict.item_id, ConflictChoice::KeepRemote, /*start_pass=*/false);
    }
    return refresh_vault_conflicts(app);
}

namespace {

struct SupersededRow {
    SyncOp op;  // the row's current operation, sent under a replaced operation's id
    std::vector<Uuid> superseded;
};

quorvane_core::Result<std::optional<SupersededRow>> read_superseded(db::Connection& connection, const Uuid& vault_id,
                                                                    const Uuid& item_id) {
    auto statement = connection.query(
        "SELECT kind, base_version, payload, superseded_op_ids FROM sync_outbox WHERE vault_id = ?1 AND item_id = ?2",
        vault_id, item_id);
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<SupersededRow>();
    auto kind = statement->column_text(0);
    auto base = statement->column_int64(1);
    auto payload = statement->column_optional_blob(2);
    auto ids = statement->column_blob(3);
    if (!kind) return fail(kind.error());
    if (!base) return fail(base.error());
    if (!payload) return fail(payload.error());
    if (!ids) return fail(ids.error());
    if (ids->empty()) return std::optional<SupersededRow>();
    if (ids->size() % 16 != 0) return fail("damaged superseded operation ids in the outbox");
    SupersededRow out;
    out.op.item_id = item_id;
    out.op.base_version = *base;
    if (*kind == "upsert") {
        if (!*payload) return fail("missing payload for upsert op");
        auto upsert = read_upsert_payload(**payload);
        if (!upsert) return fail(upsert.error());
        out.op.blob = std::move(upsert->blob);
    } else {
        out.op.kind = SyncOp::Kind::Delete;
    }
    // The newest first: the last one sent is the likeliest to have been applied.
    for (std::size_t at = ids->size(); at >= 16; at -= 16) {
        auto id = Uuid::from_bytes(std::span<const std::uint8_t>(ids->data() + at - 16, 16));
        if (!id) return fail(id.error());
        out.superseded.push_back(*id);
    }
    return out;
}

// Whether the server's copy in a conflict is this device's own: an operation the item's row replaced was applied
// by the server and made exactly that version. The row is then based on that version (and sent again by the caller).
ui::Task<SyncResult<bool>> recognise_own_version(ui::App& app, const Uuid& vault_id,
                                                 const SyncConflictResponse& conflict) {
    if (!conflict.item) co_return false;
    const std::int64_t remote_version = conflict.item->version;
    auto row = [&] {
        auto connection = shared::db::db_conn(app);
        return read_superseded(*connection, vault_id, conflict.item_id);
    }();
    if (!row) co_return std::unexpected(SyncError::other(row.error()));
    if (!*row) co_return false;
    for (const Uuid& id : (*row)->superseded) {
        // The base version the conflict just refused: the server answers this operation only if it applied it
        // before, with the version it got then, and refuses it otherwise.
        SyncOp probe = (*row)->op;
        probe.id = id;
        auto body = write_push_batch(vault_id, {probe});
        if (!body) {
            co_return std::unexpected(
                SyncError::other(body.error().context("serialize JSON body for POST vaults/push")));
        }
        auto sent = co_await http::send_server_request(http::app_http_client(app), http::HttpRequestMethod::Post,
                                                       "vaults/push", http::Bytes(body->begin(), body->end()));
        if (!sent) co_return std::unexpected(SyncError::unreachable(sent.error()));
        const std::uint16_t status = sent->status();
        if (status == 409) {
            (void)co_await std::move(*sent).error_response();
            continue;
        }
        if (status < 200 || status > 299) {
            auto error = co_await std::move(*sent).error_response();
            if (!error) co_return std::unexpected(SyncError::other(error.error()));
            if (status == 401) co_return std::unexpected(SyncError::session_expired());
            if (status == 403) co_return std::unexpected(SyncError::access_denied());
            co_return std::unexpected(
                SyncError::other(fmt::format("Server error ({}). {}", status, error->message.value_or(""))));
        }
        auto reply = co_await std::move(*sent).json<PushResponse>();
        if (!reply) co_return std::unexpected(SyncError::other(reply.error()));
        if (reply->applied.size() != 1 || reply->applied[0].op_id != id ||
            reply->applied[0].item_id != conflict.item_id) {
            co_return std::unexpected(SyncError::other("server push response did not match submitted outbox rows"));
        }
        // Applied, but another change came after it on the server: a real conflict.
        if (reply->applied[0].version != remote_version) co_return false;
        auto connection = shared::db::db_conn(app);
        auto transaction = db::Transaction::begin(*connection);
        if (!transaction) co_return std::unexpected(SyncError::other(transaction.error()));
        auto versioned =
            connection->execute("UPDATE vault_items SET server_version = ?1 WHERE vault_id = ?2 AND id = ?3",
                                remote_version, vault_id, conflict.item_id);
        if (!versioned) co_return std::unexpected(SyncError::other(versioned.error()));
        auto rebased = connection->execute(
            "UPDATE sync_outbox SET base_version = ?1, superseded_op_ids = x'' WHERE vault_id = ?2 AND item_id = ?3",
            remote_version, vault_id, conflict.item_id);
        if (!rebased) co_return std::unexpected(SyncError::other(rebased.error()));
        if (auto committed = transaction->commit(); !committed) {
            co_return std::unexpected(SyncError::other(committed.error()));
        }
        co_return true;
    }
    co_return false;
}

}  // namespace

ui::Task<SyncResult<>> flush_vault_inner(ui::App& app, Uuid vault_id) {
    quorvane_core::Result<std::vector<OutboxRow>> rows = [&] {
        auto connection = shared::db::db_conn(app);
        return read_outbox(*connection, vault_id);
    }();
    if (!rows) co_return std::unexpected(SyncError::other(rows.error()));
    if (rows->empty()) co_return SyncResult<>{};

    if (auto refreshed = co_await refresh_device_token_if_needed(app, vault_id); !refreshed) {
        co_return std::unexpected(std::move(refreshed.error()));
    }

    std::vector<SyncOp> ops;
    ops.reserve(rows->size());
    for (const OutboxRow& row : *rows) {
        SyncOp op;
        op.id = row.op_id;
        op.item_id = row.item_id;
        op.base_version = row.base_version;
        if (row.kind == "upsert") {
            op.kind = SyncOp::Kind::Upsert;
            if (!row.payload) co_return std::unexpected(SyncError::other("missing payload for upsert op"));
            auto payload = read_upsert_payload(*row.payload);
            if (!payload) co_return std::unexpected(SyncError::other(payload.error()));
            op.blob = std::move(payload->blob);
        } else if (row.kind == "delete") {
            op.kind = SyncOp::Kind::Delete;
        } else {
            co_return std::unexpected(SyncError::other("Matching variant not found"));
        }
        ops.push_back(std::move(op));
    }
    auto body = write_push_batch(vault_id, ops);
    if (!body)
        co_return std::unexpected(SyncError::other(body.error().context("serialize JSON body for POST vaults/push")));
    ops.clear();

    auto sent = co_await http::send_server_request(http::app_http_client(app), http::HttpRequestMethod::Post,
                                                   "vaults/push", http::Bytes(body->begin(), body->end()));
    if (!sent) co_return std::unexpected(SyncError::unreachable(sent.error()));
    const std::uint16_t status = sent->status();
    if (status >= 200 && status <= 299) {
        auto reply = co_await std::move(*sent).json<PushResponse>();
        if (!reply) co_return std::unexpected(SyncError::other(reply.error()));
        if (auto applied = apply_push_reply(app, vault_id, *rows, *reply); !applied) {
            co_return std::unexpected(SyncError::other(applied.error()));
        }
        co_return SyncResult<>{};
    }
    auto error = co_await std::move(*sent).error_response();
    if (!error) co_return std::unexpected(SyncError::other(error.error()));
    switch (status) {
        case 401:
            co_return std::unexpected(SyncError::session_expired());
        case 409: {
            auto conflict = parse_sync_conflict_response(*error);
            if (!conflict) co_return std::unexpected(SyncError::other(conflict.error()));
            if (!*conflict) {
                co_return std::unexpected(SyncError::other("Conflict. The remote has changed since your last pull."));
            }
            auto own = co_await recognise_own_version(app, vault_id, **conflict);
            if (!own) co_return std::unexpected(std::move(own.error()));
            // Each recognition empties the row's replaced operations, so this ends after at most one round per row.
            if (*own) co_return co_await flush_vault_inner(app, vault_id);
            if (auto recorded = record_push_conflict(app, vault_id, **conflict); !recorded) {
                co_return std::unexpected(SyncError::other(recorded.error()));
            }
            co_return SyncResult<>{};
        }
        case 403:
            co_return std::unexpected(SyncError::access_denied());
        case 413:
            co_return std::unexpected(SyncError::other("Request too large."));
        default:
            co_return std::unexpected(
                SyncError::other(fmt::format("Server error ({}). {}", status, error->message.value_or(""))));
    }
}

}  // namespace quorvane::services::vault::sync
