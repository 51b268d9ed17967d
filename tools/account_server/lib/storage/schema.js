'use strict';
// The database schema, as numbered migrations. A database records the migrations it has had in
// "schema_migrations"; opening it applies the missing ones in one transaction (on PostgreSQL under an advisory lock,
// so that instances starting together do not race). A database newer than this server is refused.
//
// Types are written once for both databases: BYTES is BLOB on SQLite and BYTEA on PostgreSQL; truth values are
// integers 0/1; times are Unix milliseconds in BIGINT, or RFC 3339 text where the wire carries them as text.

const MIGRATIONS = [
  {
    version: 1,
    statements: [
      `CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)`,
      `CREATE TABLE accounts (
        id TEXT PRIMARY KEY,
        username TEXT NOT NULL,
        username_key TEXT NOT NULL UNIQUE,
        email TEXT NOT NULL UNIQUE,
        avatar_color TEXT NOT NULL,
        avatar_url TEXT,
        created_at TEXT NOT NULL,
        kdf_salt BYTES NOT NULL,
        kdf TEXT,
        wrapped_vault_key BYTES NOT NULL,
        registration_record TEXT,
        personal_vault_id TEXT NOT NULL,
        totp_secret BYTES,
        totp_last_step BIGINT,
        disabled INTEGER NOT NULL DEFAULT 0
      )`,
      `CREATE TABLE devices (
        id TEXT PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        fingerprint TEXT NOT NULL,
        name TEXT NOT NULL,
        os TEXT NOT NULL,
        version TEXT NOT NULL,
        signing_public_key TEXT NOT NULL,
        created_at TEXT,
        revoked INTEGER NOT NULL DEFAULT 0
      )`,
      `CREATE INDEX devices_by_account ON devices (account_id, fingerprint)`,
      `CREATE TABLE tokens (
        hash TEXT PRIMARY KEY,
        device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
        issued_at BIGINT NOT NULL,
        expires_at BIGINT NOT NULL
      )`,
      `CREATE INDEX tokens_by_device ON tokens (device_id)`,
      `CREATE TABLE reset_tokens (
        hash TEXT PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        expires_at BIGINT NOT NULL,
        used INTEGER NOT NULL DEFAULT 0
      )`,
      `CREATE INDEX reset_tokens_by_account ON reset_tokens (account_id)`,
      `CREATE TABLE vaults (
        id TEXT PRIMARY KEY,
        account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        name BYTES NOT NULL,
        latest_version BIGINT NOT NULL DEFAULT 0,
        min_retained_version BIGINT NOT NULL DEFAULT 0
      )`,
      `CREATE INDEX vaults_by_account ON vaults (account_id)`,
      `CREATE TABLE items (
        vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
        id TEXT NOT NULL,
        blob BYTES NOT NULL,
        is_deleted INTEGER NOT NULL,
        version BIGINT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        PRIMARY KEY (vault_id, id)
      )`,
      `CREATE INDEX items_by_version ON items (vault_id, version)`,
      `CREATE TABLE applied_ops (
        vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
        op_id TEXT NOT NULL,
        item_id TEXT NOT NULL,
        version BIGINT NOT NULL,
        PRIMARY KEY (vault_id, op_id)
      )`,
      `CREATE INDEX applied_ops_by_version ON applied_ops (vault_id, version)`,
      `CREATE TABLE acks (
        vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
        device_id TEXT NOT NULL,
        version BIGINT NOT NULL,
        at TEXT NOT NULL,
        PRIMARY KEY (vault_id, device_id)
      )`,
      `CREATE TABLE nonces (
        device_id TEXT NOT NULL,
        nonce TEXT NOT NULL,
        timestamp BIGINT NOT NULL,
        PRIMARY KEY (device_id, nonce)
      )`,
      `CREATE INDEX nonces_by_time ON nonces (timestamp)`,
      // In-between states of sign-up, sign-in, second factor and reset: a random id, good for one finish.
      `CREATE TABLE pending (
        id TEXT PRIMARY KEY,
        kind TEXT NOT NULL,
        identifier_key TEXT,
        client_key TEXT,
        seq BIGINT NOT NULL,
        expires_at BIGINT NOT NULL,
        data TEXT NOT NULL
      )`,
      `CREATE INDEX pending_by_identifier ON pending (identifier_key, seq)`,
      `CREATE INDEX pending_by_client ON pending (client_key)`,
      `CREATE INDEX pending_by_expiry ON pending (expires_at)`,
      // Failed sign-ins per account and per client address, and until when the next attempt waits.
      `CREATE TABLE throttle (
        key TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        blocked_until BIGINT NOT NULL,
        updated_at BIGINT NOT NULL
      )`,
      `CREATE TABLE invites (
        code_hash TEXT PRIMARY KEY,
        created_at BIGINT NOT NULL,
        expires_at BIGINT,
        uses_left INTEGER NOT NULL
      )`,
    ],
  },
];

const LATEST_VERSION = MIGRATIONS[MIGRATIONS.length - 1].version;
const MIGRATION_LOCK = 7452301;

function dialectSql(sql, dialect) {
  return sql.replace(/\bBYTES\b/g, dialect === 'postgres' ? 'BYTEA' : 'BLOB');
}

// Brings the database up to this server's schema. Returns the versions applied now.
async function migrate(driver) {
  return driver.transaction(async (tx) => {
    if (tx.dialect === 'postgres') await tx.query('SELECT pg_advisory_xact_lock($1)', [MIGRATION_LOCK]);
    await tx.query('CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)');
    const rows = await tx.query('SELECT MAX(version) AS v FROM schema_migrations');
    const current = rows[0].v === null ? 0 : Number(rows[0].v);
    if (current > LATEST_VERSION) {
      throw new Error(`the database has schema version ${current}, newer than this server's ${LATEST_VERSION}`);
    }
    const applied = [];
    for (const m of MIGRATIONS) {
      if (m.version <= current) continue;
      for (const statement of m.statements) await tx.query(dialectSql(statement, tx.dialect));
      await tx.query('INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)', [m.version, Date.now()]);
      applied.push(m.version);
    }
    return applied;
  });
}

// The schema version of a database, without changing it (0: none yet).
async function schemaVersion(driver) {
  try {
    const rows = await driver.query('SELECT MAX(version) AS v FROM schema_migrations');
    return rows[0].v === null ? 0 : Number(rows[0].v);
  } catch {
    return 0;
  }
}

// The tables in an order that keeps references valid when rows are inserted (backup and restore).
const TABLES = [
  { name: 'settings', key: ['key'] },
  { name: 'accounts', key: ['id'] },
  { name: 'devices', key: ['id'] },
  { name: 'tokens', key: ['hash'] },
  { name: 'reset_tokens', key: ['hash'] },
  { name: 'vaults', key: ['id'] },
  { name: 'items', key: ['vault_id', 'id'] },
  { name: 'applied_ops', key: ['vault_id', 'op_id'] },
  { name: 'acks', key: ['vault_id', 'device_id'] },
  { name: 'nonces', key: ['device_id', 'nonce'] },
  { name: 'invites', key: ['code_hash'] },
  { name: 'throttle', key: ['key'] },
];

module.exports = { migrate, schemaVersion, LATEST_VERSION, TABLES };
