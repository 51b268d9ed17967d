// The application's schema migrations. An applied script must never change: the runner refuses to start when the
// text of an applied version differs from the one recorded, so every schema change is a new version.

#include <array>

#include "quorvane/shared/db/migrations.hpp"

namespace quorvane::shared::db {
namespace {

constexpr std::string_view kInit = R"sql(
CREATE TABLE kv_store (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE accounts (
    id BLOB PRIMARY KEY,
    username TEXT NOT NULL,
    avatar_color TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    kdf_salt BLOB NOT NULL,
    kdf_memory INTEGER NOT NULL,
    kdf_iterations INTEGER NOT NULL,
    kdf_parallelism INTEGER NOT NULL,
    verification_blob BLOB NOT NULL,
    remembered_access_state TEXT NOT NULL,
    last_used_at INTEGER NOT NULL
);
)sql";

constexpr std::string_view kAddVaultSchema = R"sql(
CREATE TABLE IF NOT EXISTS vaults (
    id BLOB PRIMARY KEY,
    account_id BLOB NOT NULL,
    name BLOB NOT NULL,
    key BLOB NOT NULL,
    FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS vault_items (
    id BLOB PRIMARY KEY,
    vault_id BLOB NOT NULL,
    blob BLOB NOT NULL,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    server_version INTEGER NOT NULL DEFAULT -1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sync_outbox (
    item_id BLOB PRIMARY KEY,
    vault_id BLOB NOT NULL,
    op_id BLOB NOT NULL,
    base_version INTEGER NOT NULL,
    kind TEXT NOT NULL,
    payload BLOB NULL,
    created_at TEXT NOT NULL,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sync_checkpoints (
    vault_id BLOB PRIMARY KEY,
    last_pulled_version INTEGER NOT NULL DEFAULT -1,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sync_conflicts (
    item_id BLOB PRIMARY KEY,
    vault_id BLOB NOT NULL,
    local_payload BLOB NULL,
    remote_blob BLOB NULL,
    remote_is_deleted INTEGER NOT NULL DEFAULT 0,
    remote_version INTEGER NOT NULL DEFAULT -1,
    detected_at TEXT NOT NULL,
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
)sql";

constexpr std::string_view kAddScopedKv = R"sql(
CREATE TABLE scoped_kv_store (
    key TEXT NOT NULL,
    account_id BLOB NOT NULL,
    value TEXT,
    PRIMARY KEY (key, account_id),
    FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE
);
)sql";

constexpr std::string_view kAddAvatarUrl = R"sql(
ALTER TABLE accounts ADD COLUMN avatar_url TEXT;
)sql";

// Items, outbox rows and conflicts are keyed by vault and item together, so two vaults may hold the same item id.
constexpr std::string_view kCompositeVaultItemKeys = R"sql(
CREATE TABLE vault_items_new (
    id BLOB NOT NULL,
    vault_id BLOB NOT NULL,
    blob BLOB NOT NULL,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    server_version INTEGER NOT NULL DEFAULT -1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (vault_id, id),
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
INSERT INTO vault_items_new (id, vault_id, blob, is_deleted, server_version, created_at, updated_at)
    SELECT id, vault_id, blob, is_deleted, server_version, created_at, updated_at FROM vault_items;
DROP TABLE vault_items;
ALTER TABLE vault_items_new RENAME TO vault_items;
CREATE INDEX vault_items_vault_id_idx ON vault_items(vault_id);

CREATE TABLE sync_outbox_new (
    item_id BLOB NOT NULL,
    vault_id BLOB NOT NULL,
    op_id BLOB NOT NULL,
    base_version INTEGER NOT NULL,
    kind TEXT NOT NULL,
    payload BLOB NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (vault_id, item_id),
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
INSERT INTO sync_outbox_new (item_id, vault_id, op_id, base_version, kind, payload, created_at)
    SELECT item_id, vault_id, op_id, base_version, kind, payload, created_at FROM sync_outbox;
DROP TABLE sync_outbox;
ALTER TABLE sync_outbox_new RENAME TO sync_outbox;
CREATE INDEX sync_outbox_vault_id_idx ON sync_outbox(vault_id);

CREATE TABLE sync_conflicts_new (
    item_id BLOB NOT NULL,
    vault_id BLOB NOT NULL,
    local_payload BLOB NULL,
    remote_blob BLOB NULL,
    remote_is_deleted INTEGER NOT NULL DEFAULT 0,
    remote_version INTEGER NOT NULL DEFAULT -1,
    detected_at TEXT NOT NULL,
    PRIMARY KEY (vault_id, item_id),
    FOREIGN KEY (vault_id) REFERENCES vaults(id) ON DELETE CASCADE
);
INSERT INTO sync_conflicts_new (item_id, vault_id, local_payload, remote_blob, remote_is_deleted, remote_version,
                                detected_at)
    SELECT item_id, vault_id, local_payload, remote_blob, remote_is_deleted, remote_version, detected_at
    FROM sync_conflicts;
DROP TABLE sync_conflicts;
ALTER TABLE sync_conflicts_new RENAME TO sync_conflicts;
CREATE INDEX sync_conflicts_vault_id_idx ON sync_conflicts(vault_id);
)sql";

// An outbox operation that went out may have been applied by the server with the reply lost. `sent` marks the row's
// operation as sent; when an edit replaces such a row, the sent operation's id joins `superseded_op_ids` (16 bytes
// each), so that the push can ask the server whether it applied that operation before taking a conflict on the item
// for another device's change.
constexpr std::string_view kOutboxSupersededOps = R"sql(
ALTER TABLE sync_outbox ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sync_outbox ADD COLUMN superseded_op_ids BLOB NOT NULL DEFAULT x'';
)sql";

constexpr std::array kMigrations = {
    Migration{1, "init", kInit},
    Migration{2, "add_vault_schema", kAddVaultSchema},
    Migration{3, "add_scoped_kv", kAddScopedKv},
    Migration{4, "add_avatar_url", kAddAvatarUrl},
    Migration{6, "composite_vault_item_keys", kCompositeVaultItemKeys},
    Migration{7, "outbox_superseded_ops", kOutboxSupersededOps},
};

}  // namespace

std::span<const Migration> embedded_migrations() { return kMigrations; }

}  // namespace quorvane::shared::db
