'use strict';
// The server's storage: one interface over SQLite (the default: one file in the data directory) and PostgreSQL
// (several instances on one database). Every method that changes something does it in one transaction that has
// committed when the method resolves, so a request is answered only once what it changed is on disk, and a failure
// leaves nothing half-made. Nothing of an account is kept between calls.
//
// Statements are written once, in the SQL both databases understand, with $1, $2, ... parameters.

const path = require('node:path');
const fs = require('node:fs');
const { HttpError } = require('../http_util');
const { replayed } = require('../device_auth');
const { StorageError } = require('./errors');
const { migrate, schemaVersion, LATEST_VERSION, TABLES } = require('./schema');

const SQLITE_FILE = 'account_server.sqlite';
// Rows of one multi-row INSERT (the parameters stay below both databases' limits).
const INSERT_ROWS = 400;
// Op ids of applied operations are remembered so that a batch sent again after a lost reply is answered with the
// versions it already got instead of conflicting with itself.
const APPLIED_OPS_KEPT = 20000;
// Pushes of up to this many operations are written by one statement on PostgreSQL (larger ones by the transaction
// of several statements, which reads items in chunks).
const ONE_STATEMENT_PUSH_OPS = 1000;
// Pushes written together by one statement on PostgreSQL, at most (and operations in all, at most
// ONE_STATEMENT_PUSH_OPS, unless one push alone has that many).
const BATCH_PUSHES = 200;
// Push statements one process has under way at once. Pushes that come while they are make the next statement
// together: one round trip, one statement's overhead and one commit for many pushes.
const PUSH_STATEMENTS_IN_FLIGHT = 1;
// Many pushes (each on a vault of its own) in one statement. Per push, numbered k from 1 in the arrays' order:
// $1..$3 the nonce (device, nonce, timestamp), $4 the vault, $5 its account, $6..$8 a token not checked yet (its
// hash, the time in ms, the device's key; null when it was), $9 the number of its operations, $10 its time. Per
// operation: $11 the push's k, $12 its place n in the push (from 1), $13..$16 op id, item id, base version, blob
// (null for a deletion). $17 APPLIED_OPS_KEPT.
//
// For each push, nothing, the nonce included, is written unless its token is still good, of that device with that
// key, and of that account; and nothing but the nonce unless the vault is the account's, its row was not changed
// since the statement's snapshot (a push that committed in between: the reads may be stale), and every operation
// is new and based on its item's current version. Versions are taken in the operations' order, from the vault's
// latest onwards. A deleted item keeps its last blob; deleting an item that does not exist takes a version and
// writes no item. The vaults' rows are locked in the order of their ids, so two statements never wait on each other
// in a cycle.
const PUSH_STATEMENT = `
WITH p AS MATERIALIZED (
  SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[], $4::text[], $5::text[], $6::text[], $7::bigint[], $8::text[],
                       $9::bigint[], $10::text[]) WITH ORDINALITY
    AS p (device_id, nonce, ts, vault_id, account_id, token_hash, now_ms, token_key, ops, at, k)
), holder AS MATERIALIZED (
  SELECT p.k, p.token_hash IS NULL OR EXISTS (
    SELECT 1 FROM tokens t JOIN devices d ON d.id = t.device_id JOIN accounts a ON a.id = d.account_id
     WHERE t.hash = p.token_hash AND t.expires_at > p.now_ms AND d.id = p.device_id AND d.revoked = 0
       AND d.signing_public_key = p.token_key AND a.id = p.account_id AND a.disabled = 0
  ) AS valid FROM p
), spent AS (
  INSERT INTO nonces (device_id, nonce, timestamp)
  SELECT p.device_id, p.nonce, p.ts FROM p JOIN holder h ON h.k = p.k WHERE h.valid
  ON CONFLICT (device_id, nonce) DO NOTHING RETURNING device_id, nonce
), locked AS MATERIALIZED (
  SELECT v.id, v.xmin AS row_version, v.latest_version FROM vaults v
   WHERE v.id = ANY ($4::text[]) AND (v.id, v.account_id) IN (SELECT vault_id, account_id FROM p)
   ORDER BY v.id FOR UPDATE OF v
), seen AS MATERIALIZED (
  SELECT id, xmin AS row_version FROM vaults WHERE id = ANY ($4::text[])
), op AS MATERIALIZED (
  SELECT o.k, o.n, o.op_id, o.item_id, o.base_version, o.blob, a.op_id IS NOT NULL AS done,
         i.version AS current_version, i.blob AS current_blob, i.created_at AS current_created_at
    FROM unnest($11::bigint[], $12::bigint[], $13::text[], $14::text[], $15::bigint[], $16::bytea[])
      AS o (k, n, op_id, item_id, base_version, blob)
    JOIN p ON p.k = o.k
    LEFT JOIN applied_ops a ON a.vault_id = p.vault_id AND a.op_id = o.op_id
    LEFT JOIN items i ON i.vault_id = p.vault_id AND i.id = o.item_id
), verdict AS MATERIALIZED (
  SELECT p.k, p.vault_id, p.ops, p.at, h.valid AS holder,
         EXISTS (SELECT 1 FROM spent s WHERE s.device_id = p.device_id AND s.nonce = p.nonce) AS fresh,
         l.id IS NOT NULL AS found,
         COALESCE(l.row_version = s.row_version, false) AS current,
         NOT EXISTS (SELECT 1 FROM op WHERE op.k = p.k AND (op.done OR op.base_version <> COALESCE(op.current_version, -1))) AS clean,
         l.latest_version AS before
    FROM p JOIN holder h ON h.k = p.k LEFT JOIN locked l ON l.id = p.vault_id LEFT JOIN seen s ON s.id = p.vault_id
), go AS MATERIALIZED (
  SELECT k, vault_id, ops, before, at FROM verdict WHERE holder AND fresh AND found AND current AND clean
), put AS (
  INSERT INTO items (vault_id, id, blob, is_deleted, version, created_at, updated_at)
  SELECT go.vault_id, op.item_id, COALESCE(op.blob, op.current_blob), CASE WHEN op.blob IS NULL THEN 1 ELSE 0 END,
         go.before + op.n, COALESCE(op.current_created_at, go.at), go.at
    FROM op JOIN go ON go.k = op.k WHERE op.blob IS NOT NULL OR op.current_version IS NOT NULL
  ON CONFLICT (vault_id, id) DO UPDATE
    SET blob = excluded.blob, is_deleted = excluded.is_deleted, version = excluded.version, updated_at = excluded.updated_at
), logged AS (
  INSERT INTO applied_ops (vault_id, op_id, item_id, version)
  SELECT go.vault_id, op.op_id, op.item_id, go.before + op.n FROM op JOIN go ON go.k = op.k
), forgotten AS (
  DELETE FROM applied_ops a USING go WHERE a.vault_id = go.vault_id AND a.version <= go.before + go.ops - $17::bigint
), moved AS (
  UPDATE vaults SET latest_version = go.before + go.ops FROM go WHERE vaults.id = go.vault_id
)
SELECT k, holder, fresh, found, current, clean, before FROM verdict ORDER BY k`;
const TOKEN_PRUNE_AFTER_MS = 24 * 3600 * 1000;
const EVENTS_CHANNEL = 'quorvane_events';
// Events sent to the other instances in one statement, at most.
const PUBLISH_BATCH = 500;
// How long an event waits for others to go with it to the other instances. Every notification wakes every listening
// connection of every instance and worker (and each notifying transaction commits in the cluster's one turn), so
// events sent as they come, a few at a time, cost the database more than the pushes that made them.
const PUBLISH_GATHER_MS = 5;
// Events travel packed: one notification carries a JSON array of as many as fit in this many bytes (PostgreSQL's
// bound on a payload is 8000). Every listening connection of every instance and worker receives every notification,
// so one per event would cost each of them a wake-up, a message and a parse per push.
const NOTIFY_PAYLOAD_BYTES = 7000;

// The notification payloads of event texts (each a JSON value): JSON arrays of consecutive texts, each array within
// NOTIFY_PAYLOAD_BYTES unless one text alone is larger.
function packEvents(texts) {
  const payloads = [];
  let parts = [];
  let size = 2;
  for (const text of texts) {
    const bytes = Buffer.byteLength(text) + 1;
    if (parts.length > 0 && size + bytes > NOTIFY_PAYLOAD_BYTES) {
      payloads.push(`[${parts.join(',')}]`);
      parts = [];
      size = 2;
    }
    parts.push(text);
    size += bytes;
  }
  if (parts.length > 0) payloads.push(`[${parts.join(',')}]`);
  return payloads;
}

function isPostgresUrl(text) {
  return /^postgres(ql)?:\/\//.test(text || '');
}

// Where the database is: a postgres:// URL, or an SQLite file (the data directory's own by default).
function resolveDatabase({ database, dataDir }) {
  if (isPostgresUrl(database)) return { kind: 'postgres', url: database };
  if (database) return { kind: 'sqlite', file: database.replace(/^sqlite:/, '') };
  if (!dataDir) throw new Error('no database: give a data directory or a database URL');
  return { kind: 'sqlite', file: path.join(dataDir, SQLITE_FILE) };
}

function json(value) {
  return value === null || value === undefined ? null : JSON.stringify(value);
}

function parse(text) {
  return text === null || text === undefined ? null : JSON.parse(text);
}

function placeholders(rows, columns, offset = 0) {
  const out = [];
  for (let r = 0; r < rows; r++) {
    const cells = [];
    for (let c = 0; c < columns; c++) cells.push(`$${offset + r * columns + c + 1}`);
    out.push(`(${cells.join(', ')})`);
  }
  return out.join(', ');
}

// Inserts rows (arrays of values in `columns` order) in statements of INSERT_ROWS rows. `suffix` follows the VALUES
// (an ON CONFLICT clause).
async function insertMany(tx, table, columns, rows, suffix = '') {
  for (let i = 0; i < rows.length; i += INSERT_ROWS) {
    const chunk = rows.slice(i, i + INSERT_ROWS);
    await tx.query(
      `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${placeholders(chunk.length, columns.length)}${suffix}`,
      chunk.flat(),
    );
  }
}

// A list parameter: the values of a JSON array, as a subquery both databases run.
function jsonList(dialect, n) {
  return dialect === 'postgres' ? `(SELECT json_array_elements_text($${n}::json))` : `(SELECT value FROM json_each($${n}))`;
}

function accountRow(row) {
  if (!row) return null;
  return {
    id: row.id,
    username: row.username,
    email: row.email,
    avatar_color: row.avatar_color,
    avatar_url: row.avatar_url,
    created_at: row.created_at,
    kdf_salt: row.kdf_salt,
    kdf: parse(row.kdf),
    wrapped_vault_key: row.wrapped_vault_key,
    registration_record: row.registration_record,
    personal_vault_id: row.personal_vault_id,
    totp_secret: row.totp_secret,
    totp_last_step: row.totp_last_step,
    disabled: Boolean(row.disabled),
  };
}

function itemRow(row) {
  return {
    id: row.id,
    blob: row.blob,
    is_deleted: Boolean(row.is_deleted),
    version: row.version,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

function nonceKey(nonce) {
  return `${nonce.deviceId} ${nonce.nonce}`;
}

// The parameters of PUSH_STATEMENT for a batch of pushes ({ vaultId, accountId, ops, now, nonce, token }).
function pushStatementParams(batch) {
  const perPush = Array.from({ length: 10 }, () => []);
  const perOp = Array.from({ length: 6 }, () => []);
  batch.forEach(({ vaultId, accountId, ops, now, nonce, token }, i) => {
    const values = [nonce.deviceId, nonce.nonce, nonce.timestamp, vaultId, accountId, token ? token.hash : null,
      token ? token.nowMs : null, token ? token.key : null, ops.length, now];
    values.forEach((v, c) => perPush[c].push(v));
    ops.forEach((op, n) => {
      const opValues = [i + 1, n + 1, op.id, op.item_id, op.base_version, op.kind === 'Upsert' ? op.blob : null];
      opValues.forEach((v, c) => perOp[c].push(v));
    });
  });
  return [...perPush, ...perOp, APPLIED_OPS_KEPT];
}

// What PUSH_STATEMENT's row says of a push: the result of an applied push, { tokenRejected: true }, null when the
// push needs the full transaction (nothing but the nonce was written then), or the error to answer.
function pushOutcome({ ops }, r) {
  if (!r.holder) return { tokenRejected: true };
  if (!r.fresh) throw replayed();
  if (!r.found) throw new HttpError(404, 'vault_not_found', 'no such vault');
  if (!r.current || !r.clean) return null;
  const before = Number(r.before);
  const applied = ops.map((op, i) => ({ op_id: op.id, item_id: op.item_id, version: before + i + 1 }));
  return { applied, latestVersion: before + ops.length, changed: true };
}

class Storage {
  constructor(driver, { log = () => {} } = {}) {
    this.driver = driver;
    this.log = log;
    this.seq = 0;
    // Events waiting to be sent to the other instances, and the sending under way (null when none is).
    this.outbox = [];
    this.sending = null;
    // Pushes waiting for a push statement (PostgreSQL), statements under way, the vaults they write and the nonces
    // they spend.
    this.pushQueue = [];
    this.pushesInFlight = 0;
    this.vaultsInFlight = new Set();
    this.noncesInFlight = new Set();
  }

  get dialect() {
    return this.driver.dialect;
  }

  // Opens the database (creating an SQLite file's directory) and, unless told not to, brings its schema up to date.
  static async open({ database, dataDir, log = () => {}, poolSize, migrate: migrating = true }) {
    const where = resolveDatabase({ database, dataDir });
    let driver;
    if (where.kind === 'postgres') {
      const { PostgresDriver } = require('./postgres_driver');
      driver = new PostgresDriver(where.url, { poolSize, log });
    } else {
      fs.mkdirSync(path.dirname(where.file), { recursive: true, mode: 0o700 });
      const { SqliteDriver } = require('./sqlite_driver');
      driver = new SqliteDriver(where.file);
    }
    const storage = new Storage(driver, { log });
    try {
      if (migrating) {
        const applied = await migrate(driver);
        if (applied.length > 0) log({ level: 'info', msg: 'database schema migrated', versions: applied });
      } else if ((await schemaVersion(driver)) !== LATEST_VERSION) {
        throw new Error('the database schema is not up to date: run the migrate command');
      }
    } catch (err) {
      await driver.close().catch(() => {});
      throw err;
    }
    return storage;
  }

  describe() {
    return this.driver.dialect === 'postgres' ? 'postgresql' : `sqlite ${this.driver.file}`;
  }

  // Closes the database once the events queued for the other instances are sent.
  async close() {
    while (this.sending) await this.sending;
    return this.driver.close();
  }

  query(sql, params) {
    return this.driver.query(sql, params);
  }

  transaction(fn, options) {
    return this.driver.transaction(fn, options);
  }

  // Refreshes the planner's statistics: after a bulk load (a restore, an import), before the database's own
  // maintenance has seen the new rows, a lookup could otherwise be planned as a scan of a table thought small.
  async analyze() {
    await this.driver.transaction((tx) => tx.query('ANALYZE'));
  }

  async ping() {
    await this.driver.query('SELECT 1 AS ok');
  }

  // An ordering of pending states for eviction: by time, then by start within this process.
  nextSeq() {
    this.seq = (this.seq + 1) % 1000;
    return Date.now() * 1000 + this.seq;
  }

  // ---- settings ----

  async setting(key) {
    const rows = await this.driver.query('SELECT value FROM settings WHERE key = $1', [key]);
    return rows.length ? parse(rows[0].value) : undefined;
  }

  async setSetting(key, value) {
    await this.driver.query(
      'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
      [key, json(value)],
    );
  }

  // Stores `value` unless the key has one; resolves to the value kept (another instance's, if it was first).
  async initSetting(key, value) {
    await this.driver.query('INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO NOTHING', [key, json(value)]);
    return this.setting(key);
  }

  // ---- accounts ----

  async accountByIdentifier(normalized) {
    const rows = await this.driver.query('SELECT * FROM accounts WHERE username_key = $1 OR email = $1 LIMIT 1', [normalized]);
    return accountRow(rows[0]);
  }

  async account(id) {
    return accountRow((await this.driver.query('SELECT * FROM accounts WHERE id = $1', [id]))[0]);
  }

  async namesTaken(q, usernameKey, email) {
    const rows = await q.query(
      'SELECT username_key, email FROM accounts WHERE username_key IN ($1, $2) OR email IN ($1, $2) LIMIT 2',
      [usernameKey, email],
    );
    if (rows.some((r) => r.username_key === usernameKey || r.email === usernameKey)) return 'username_taken';
    if (rows.length > 0) return 'email_taken';
    return null;
  }

  static nameConflict(code) {
    return code === 'username_taken'
      ? new HttpError(409, 'username_taken', 'this username is already taken')
      : new HttpError(409, 'email_taken', 'an account with this e-mail address already exists');
  }

  async checkNamesFree(username, email) {
    const taken = await this.namesTaken(this.driver, username.toLowerCase(), email);
    if (taken) throw Storage.nameConflict(taken);
  }

  // Creates an account with its personal vault and first device and that device's token, all or nothing.
  // `inviteHash` spends one use of an invite in the same transaction (403 invite_invalid when none is left).
  async createAccount({ account, vaultName, device, token, inviteHash, now }) {
    const usernameKey = account.username.toLowerCase();
    try {
      return await this.driver.transaction(async (tx) => {
        const taken = await this.namesTaken(tx, usernameKey, account.email);
        if (taken) throw Storage.nameConflict(taken);
        if (inviteHash !== undefined) await this.spendInvite(tx, inviteHash, now);
        await tx.query(
          `INSERT INTO accounts (id, username, username_key, email, avatar_color, avatar_url, created_at, kdf_salt, kdf,
             wrapped_vault_key, registration_record, personal_vault_id, totp_secret, totp_last_step, disabled)
           VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, NULL, NULL, 0)`,
          [
            account.id,
            account.username,
            usernameKey,
            account.email,
            account.avatar_color,
            account.avatar_url,
            account.created_at,
            account.kdf_salt,
            json(account.kdf),
            account.wrapped_vault_key,
            account.registration_record,
            account.personal_vault_id,
          ],
        );
        await tx.query('INSERT INTO vaults (id, account_id, name, latest_version, min_retained_version) VALUES ($1, $2, $3, 0, 0)', [
          account.personal_vault_id,
          account.id,
          vaultName,
        ]);
        return this.deviceSignedIn(tx, account.id, device, token, now);
      });
    } catch (err) {
      // Two sign-ups for one name at once: the second meets the unique index.
      if (err instanceof StorageError && err.unique) {
        const taken = await this.namesTaken(this.driver, usernameKey, account.email);
        throw Storage.nameConflict(taken || 'username_taken');
      }
      throw err;
    }
  }

  // Finds the account's device with this fingerprint or makes a new one (its description and key from this
  // sign-in), ends its earlier tokens after `token.grace_until`, and stores the new token. Resolves to the device id.
  async deviceSignedIn(tx, accountId, device, token, now) {
    const found = await tx.query('SELECT id FROM devices WHERE account_id = $1 AND fingerprint = $2 AND revoked = 0 LIMIT 1', [
      accountId,
      device.fingerprint,
    ]);
    let deviceId;
    if (found.length) {
      deviceId = found[0].id;
      await tx.query('UPDATE devices SET name = $2, os = $3, version = $4, signing_public_key = $5 WHERE id = $1', [
        deviceId,
        device.name,
        device.os,
        device.version,
        device.signing_public_key,
      ]);
      await this.endTokens(tx, deviceId, token.grace_until);
    } else {
      deviceId = await this.insertDevice(tx, accountId, device, now);
    }
    await this.addToken(tx, deviceId, token, now);
    return deviceId;
  }

  async insertDevice(tx, accountId, device, now) {
    await tx.query(
      `INSERT INTO devices (id, account_id, fingerprint, name, os, version, signing_public_key, created_at, revoked)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0)`,
      [device.id, accountId, device.fingerprint, device.name, device.os, device.version, device.signing_public_key, new Date(now).toISOString()],
    );
    return device.id;
  }

  async endTokens(q, deviceId, until) {
    await q.query('UPDATE tokens SET expires_at = $2 WHERE device_id = $1 AND expires_at > $2', [deviceId, until]);
  }

  async addToken(tx, deviceId, token, now) {
    await tx.query('DELETE FROM tokens WHERE device_id = $1 AND expires_at < $2', [deviceId, now - TOKEN_PRUNE_AFTER_MS]);
    await tx.query('INSERT INTO tokens (hash, device_id, issued_at, expires_at) VALUES ($1, $2, $3, $4)', [
      token.hash,
      deviceId,
      now,
      token.expires_at,
    ]);
  }

  // A finished sign-in: the device and its new token, and the TOTP step it used (refused when that step, or a later
  // one, was used already: 401 invalid_totp_code).
  async signedIn({ accountId, device, token, now, totpStep }) {
    return this.driver.transaction(async (tx) => {
      if (totpStep !== undefined) {
        const ok = await tx.query(
          'UPDATE accounts SET totp_last_step = $2 WHERE id = $1 AND (totp_last_step IS NULL OR totp_last_step < $2) RETURNING id',
          [accountId, totpStep],
        );
        if (ok.length === 0) throw new HttpError(401, 'invalid_totp_code', 'Invalid verification code');
      }
      return this.deviceSignedIn(tx, accountId, device, token, now);
    });
  }

  // Test accounts: one more device with a token of its own.
  async addDevice({ accountId, device, token, now }) {
    return this.driver.transaction((tx) => this.deviceSignedIn(tx, accountId, device, token, now));
  }

  // The device and account of a token, with the token's expiry; null when the token is unknown.
  async tokenHolder(tokenHash) {
    const rows = await this.driver.query(
      `SELECT t.expires_at AS token_expires_at, d.id AS device_id, d.revoked AS device_revoked,
              d.signing_public_key AS device_key, a.*
         FROM tokens t JOIN devices d ON d.id = t.device_id JOIN accounts a ON a.id = d.account_id
        WHERE t.hash = $1`,
      [tokenHash],
    );
    if (!rows.length) return null;
    const r = rows[0];
    return {
      token_expires_at: r.token_expires_at,
      device: { id: r.device_id, revoked: Boolean(r.device_revoked), signing_public_key: r.device_key, account_id: r.id },
      account: accountRow(r),
    };
  }

  // Marks a device signature nonce as spent; false when it already was.
  spendNonce(deviceId, nonce, timestamp) {
    return this.spendNonceIn(this.driver, deviceId, nonce, timestamp);
  }

  async spendNonceIn(q, deviceId, nonce, timestamp) {
    const rows = await q.query(
      'INSERT INTO nonces (device_id, nonce, timestamp) VALUES ($1, $2, $3) ON CONFLICT (device_id, nonce) DO NOTHING RETURNING nonce',
      [deviceId, nonce, timestamp],
    );
    return rows.length === 1;
  }

  async pruneNonces(staleBefore) {
    await this.driver.query('DELETE FROM nonces WHERE timestamp < $1', [staleBefore]);
  }

  async refreshToken({ oldHash, deviceId, token, now, graceUntil }) {
    await this.driver.transaction(async (tx) => {
      await tx.query('UPDATE tokens SET expires_at = $2 WHERE hash = $1 AND expires_at > $2', [oldHash, graceUntil]);
      await this.addToken(tx, deviceId, token, now);
    });
  }

  async expireDevice(deviceId, now) {
    await this.endTokens(this.driver, deviceId, now - 1);
  }

  async device(id) {
    const rows = await this.driver.query('SELECT * FROM devices WHERE id = $1', [id]);
    return rows[0] ? { ...rows[0], revoked: Boolean(rows[0].revoked) } : null;
  }

  async devicesOf(accountId) {
    const rows = await this.driver.query('SELECT * FROM devices WHERE account_id = $1 ORDER BY id', [accountId]);
    return rows.map((d) => ({ ...d, revoked: Boolean(d.revoked) }));
  }

  async revokeDevice(id) {
    await this.driver.query('UPDATE devices SET revoked = 1 WHERE id = $1', [id]);
  }

  async updateAccount(id, fields) {
    const columns = Object.keys(fields);
    if (columns.length === 0) return;
    const sets = columns.map((c, i) => `${c} = $${i + 2}`).join(', ');
    await this.driver.query(`UPDATE accounts SET ${sets} WHERE id = $1`, [id, ...columns.map((c) => fields[c])]);
  }

  async addResetToken(hash, accountId, expiresAt) {
    await this.driver.query('INSERT INTO reset_tokens (hash, account_id, expires_at, used) VALUES ($1, $2, $3, 0)', [hash, accountId, expiresAt]);
  }

  async resetToken(hash) {
    const rows = await this.driver.query('SELECT * FROM reset_tokens WHERE hash = $1', [hash]);
    return rows[0] ? { ...rows[0], used: Boolean(rows[0].used) } : null;
  }

  // A password reset: the new registration and key, once, with a token that is still good (400 otherwise).
  async finishReset({ tokenHash, accountId, now, fields }) {
    await this.driver.transaction(async (tx) => {
      const spent = await tx.query(
        'UPDATE reset_tokens SET used = 1 WHERE hash = $1 AND account_id = $2 AND used = 0 AND expires_at > $3 RETURNING hash',
        [tokenHash, accountId, now],
      );
      if (spent.length === 0) throw new HttpError(400, 'invalid_reset_token', 'The reset token is not valid or has expired.');
      await tx.query(
        'UPDATE accounts SET registration_record = $2, kdf_salt = $3, kdf = $4, wrapped_vault_key = $5 WHERE id = $1',
        [accountId, fields.registration_record, fields.kdf_salt, json(fields.kdf), fields.wrapped_vault_key],
      );
    });
  }

  // ---- vaults ----

  async vault(id) {
    const rows = await this.driver.query('SELECT id, account_id, name, latest_version, min_retained_version FROM vaults WHERE id = $1', [id]);
    return rows[0] || null;
  }

  // Applies a push all or nothing. `ops` are checked operations; `op.conflict(item)` makes the error thrown for the
  // first whose base version is not the item's. A vault that is not `accountId`'s is answered as one that does not
  // exist (404). `nonce` is the request's signature nonce: it is spent whatever the outcome, in the push's own
  // transaction when the push is applied (401 when it was spent already). Resolves to { applied, latestVersion,
  // changed }.
  //
  // `token` ({ hash, nowMs, key }): the request's token, not checked since it was last seen, for a push that
  // checksTokenInPush: the push is written only if the token is still good, of the nonce's device with that key, and
  // of `accountId`; otherwise nothing is, and the result is { tokenRejected: true }.
  async push({ vaultId, accountId, ops, now, nonce, token }) {
    if (nonce && this.checksTokenInPush(ops.length)) {
      const result = await this.pushInOneStatement({ vaultId, accountId, ops, now, nonce, token });
      if (result) return result;
      // Not the plain case (a conflict, an operation sent again, a push that committed meanwhile): the full
      // transaction finds out which, with the nonce spent already.
      return this.pushInTransaction({ vaultId, accountId, ops, now });
    }
    if (token) throw new Error('this push cannot check its token: confirm the token first');
    try {
      return await this.pushInTransaction({ vaultId, accountId, ops, now, nonce });
    } catch (err) {
      // A refused push changed nothing, but its nonce is spent all the same: the request cannot come back later.
      if (nonce && err instanceof HttpError && err.code !== 'replayed_device_signature') {
        if (!(await this.spendNonce(nonce.deviceId, nonce.nonce, nonce.timestamp))) throw replayed();
      }
      throw err;
    }
  }

  // Whether a push of `count` operations checks a token given to `push` (PostgreSQL's one statement).
  checksTokenInPush(count) {
    return this.dialect === 'postgres' && count > 0 && count <= ONE_STATEMENT_PUSH_OPS;
  }

  // The usual push on PostgreSQL in one statement, shared with the pushes that queue beside it: one round trip and
  // one commit instead of one per step and per push: the nonce spent, the vault locked, every operation checked
  // against its item and the applied operations, and, only when all of that holds, the items, the applied operations
  // and the vault's version written. Resolves, once that statement has committed, to the result of an applied push,
  // or null when the push needs the full transaction (nothing but the nonce was written then). Throws 401 for a
  // nonce spent already and 404 for a vault that is not the account's.
  //
  // The statement reads items as they were when it started; the vaults' rows are locked as they are now. A push that
  // committed in between changed its vault's row (its version), so a row locked in another version than the one read
  // means the reads may be stale, and the push goes to the full transaction, whose reads follow the lock.
  pushInOneStatement(push) {
    return new Promise((resolve, reject) => {
      this.pushQueue.push({ ...push, resolve, reject });
      this.sendPushes();
    });
  }

  // Starts push statements while fewer than PUSH_STATEMENTS_IN_FLIGHT are under way. A statement takes the queued
  // pushes in their order, but never two on one vault, nor one on a vault a statement under way writes: a later
  // push on that vault waits for the next statement, so pushes on one vault are written in the order they came. The
  // same for a nonce: two with one nonce in a statement would have it spent once and both count as fresh, and of two
  // in different statements the first to come is the one that spends it.
  sendPushes() {
    while (this.pushesInFlight < PUSH_STATEMENTS_IN_FLIGHT && this.pushQueue.length > 0) {
      const batch = [];
      const rest = [];
      const vaults = new Set();
      const nonces = new Set();
      let ops = 0;
      for (const push of this.pushQueue) {
        const fits = batch.length < BATCH_PUSHES && (batch.length === 0 || ops + push.ops.length <= ONE_STATEMENT_PUSH_OPS);
        const nonce = nonceKey(push.nonce);
        const waits = vaults.has(push.vaultId) || nonces.has(nonce) || this.vaultsInFlight.has(push.vaultId) || this.noncesInFlight.has(nonce);
        if (fits && !waits) {
          batch.push(push);
          ops += push.ops.length;
        } else {
          rest.push(push);
        }
        vaults.add(push.vaultId);
        nonces.add(nonce);
      }
      if (batch.length === 0) return;
      this.pushQueue = rest;
      this.pushesInFlight += 1;
      for (const push of batch) {
        this.vaultsInFlight.add(push.vaultId);
        this.noncesInFlight.add(nonceKey(push.nonce));
      }
      this.runPushStatement(batch).finally(() => {
        this.pushesInFlight -= 1;
        for (const push of batch) {
          this.vaultsInFlight.delete(push.vaultId);
          this.noncesInFlight.delete(nonceKey(push.nonce));
        }
        this.sendPushes();
      });
    }
  }

  // Runs one push statement for `batch` and settles each push. A statement that fails as a whole (a database error)
  // is run again for each of its pushes alone, so that the error is only the push's that caused it.
  async runPushStatement(batch) {
    let rows;
    try {
      rows = await this.driver.query(PUSH_STATEMENT, pushStatementParams(batch));
    } catch (err) {
      if (batch.length === 1) {
        batch[0].reject(err);
        return;
      }
      for (const push of batch) await this.runPushStatement([push]);
      return;
    }
    batch.forEach((push, i) => {
      try {
        push.resolve(pushOutcome(push, rows[i]));
      } catch (err) {
        push.reject(err);
      }
    });
  }

  async pushInTransaction({ vaultId, accountId, ops, now, nonce }) {
    return this.driver.transaction(async (tx) => {
      if (nonce && !(await this.spendNonceIn(tx, nonce.deviceId, nonce.nonce, nonce.timestamp))) throw replayed();
      const vaults = await tx.query(`SELECT account_id, latest_version FROM vaults WHERE id = $1${tx.forUpdate}`, [vaultId]);
      if (!vaults.length || (accountId !== undefined && vaults[0].account_id !== accountId)) {
        throw new HttpError(404, 'vault_not_found', 'no such vault');
      }
      let latest = vaults[0].latest_version;
      const done = new Map();
      const items = new Map();
      for (let i = 0; i < ops.length; i += 10000) {
        const chunk = ops.slice(i, i + 10000);
        const opRows = await tx.query(
          `SELECT op_id, item_id, version FROM applied_ops WHERE vault_id = $1 AND op_id IN ${jsonList(tx.dialect, 2)}`,
          [vaultId, JSON.stringify(chunk.map((o) => o.id))],
        );
        for (const r of opRows) done.set(r.op_id, r);
        const itemRows = await tx.query(
          `SELECT id, blob, is_deleted, version, created_at, updated_at FROM items WHERE vault_id = $1 AND id IN ${jsonList(tx.dialect, 2)}`,
          [vaultId, JSON.stringify(chunk.map((o) => o.item_id))],
        );
        for (const r of itemRows) items.set(r.id, itemRow(r));
      }
      // Every operation is checked before anything changes.
      for (const op of ops) {
        const d = done.get(op.id);
        if (d) {
          if (d.item_id !== op.item_id) throw new HttpError(400, 'invalid_request', `operation ${op.id} was already applied to another item`);
          continue;
        }
        const item = items.get(op.item_id);
        const current = item ? item.version : -1;
        if (op.base_version !== current) throw op.conflict(item || null);
      }
      const applied = [];
      const itemRows = [];
      const opRows = [];
      for (const op of ops) {
        const d = done.get(op.id);
        if (d) {
          applied.push({ op_id: op.id, item_id: op.item_id, version: d.version });
          continue;
        }
        const version = ++latest;
        const item = items.get(op.item_id);
        if (op.kind === 'Upsert') {
          itemRows.push([vaultId, op.item_id, op.blob, 0, version, item ? item.created_at : now, now]);
        } else if (item) {
          // A deleted item keeps its last blob.
          itemRows.push([vaultId, op.item_id, item.blob, 1, version, item.created_at, now]);
        }
        opRows.push([vaultId, op.id, op.item_id, version]);
        applied.push({ op_id: op.id, item_id: op.item_id, version });
      }
      if (opRows.length === 0) return { applied, latestVersion: latest, changed: false };
      await insertMany(
        tx,
        'items',
        ['vault_id', 'id', 'blob', 'is_deleted', 'version', 'created_at', 'updated_at'],
        itemRows,
        ' ON CONFLICT (vault_id, id) DO UPDATE SET blob = excluded.blob, is_deleted = excluded.is_deleted, version = excluded.version, updated_at = excluded.updated_at',
      );
      await insertMany(tx, 'applied_ops', ['vault_id', 'op_id', 'item_id', 'version'], opRows);
      await tx.query('UPDATE vaults SET latest_version = $2 WHERE id = $1', [vaultId, latest]);
      const before = vaults[0].latest_version;
      // Versions of operations are consecutive, so the last APPLIED_OPS_KEPT are those above this point.
      if (latest > APPLIED_OPS_KEPT && before - APPLIED_OPS_KEPT < latest - APPLIED_OPS_KEPT) {
        await tx.query('DELETE FROM applied_ops WHERE vault_id = $1 AND version <= $2', [vaultId, latest - APPLIED_OPS_KEPT]);
      }
      return { applied, latestVersion: latest, changed: true };
    });
  }

  // Items of a vault with versions in (after, upTo], oldest first, at most `limit`.
  async itemsAfter(vaultId, after, upTo, limit) {
    const rows = await this.driver.query(
      `SELECT id, blob, is_deleted, version, created_at, updated_at FROM items
        WHERE vault_id = $1 AND version > $2 AND version <= $3 ORDER BY version LIMIT $4`,
      [vaultId, after, upTo, limit],
    );
    return rows.map(itemRow);
  }

  async ack(vaultId, deviceId, version, at) {
    await this.driver.query(
      `INSERT INTO acks (vault_id, device_id, version, at) VALUES ($1, $2, $3, $4)
       ON CONFLICT (vault_id, device_id) DO UPDATE SET version = excluded.version, at = excluded.at`,
      [vaultId, deviceId, version, at],
    );
  }

  async acks(vaultId) {
    const out = {};
    for (const r of await this.driver.query('SELECT device_id, version, at FROM acks WHERE vault_id = $1 ORDER BY device_id', [vaultId])) {
      out[r.device_id] = { version: r.version, at: r.at };
    }
    return out;
  }

  // Forgets the vault's deleted items; pulls from before this point are told the history was compacted.
  async compact(vaultId) {
    return this.driver.transaction(async (tx) => {
      const rows = await tx.query(`SELECT latest_version FROM vaults WHERE id = $1${tx.forUpdate}`, [vaultId]);
      const latest = rows[0].latest_version;
      await tx.query('DELETE FROM items WHERE vault_id = $1 AND is_deleted = 1', [vaultId]);
      await tx.query('UPDATE vaults SET min_retained_version = $2 WHERE id = $1', [vaultId, latest]);
      return { min_retained_version: latest, latest_version: latest };
    });
  }

  // Tells the other instances (PostgreSQL) about an event; resolves once it is sent. Events published within
  // PUBLISH_GATHER_MS of the first, or while a batch is on its way, go together: one round trip for the events of
  // many pushes, in their order.
  publish(text) {
    if (this.dialect !== 'postgres') return Promise.resolve();
    return new Promise((resolve, reject) => {
      this.outbox.push({ text, resolve, reject });
      if (!this.sending) this.sending = this.sendOutbox();
    });
  }

  async sendOutbox() {
    await new Promise((resolve) => setTimeout(resolve, PUBLISH_GATHER_MS));
    while (this.outbox.length > 0) {
      const batch = this.outbox.splice(0, PUBLISH_BATCH);
      try {
        await this.driver.notify(EVENTS_CHANNEL, packEvents(batch.map((e) => e.text)));
        for (const e of batch) e.resolve();
      } catch (err) {
        for (const e of batch) e.reject(err);
      }
    }
    // In the same turn as the outbox was found empty: an event published later starts another sending.
    this.sending = null;
  }

  async listen(onText) {
    if (this.dialect === 'postgres') await this.driver.listen(EVENTS_CHANNEL, onText);
  }

  // ---- pending sign-in states ----

  // Keeps a flow's state. A client address holding `perClient` states is refused (429); an identifier holding
  // `perIdentifier` gives up its oldest, so a flood of starts for a name never keeps its owner from signing in.
  async putPending({ id, kind, identifierKey, clientKey, expiresAt, data, now, perIdentifier, perClient }) {
    await this.driver.transaction(async (tx) => {
      await tx.query('DELETE FROM pending WHERE expires_at <= $1', [now]);
      if (clientKey !== undefined && perClient !== undefined) {
        const held = await tx.query('SELECT COUNT(*) AS n FROM pending WHERE client_key = $1', [clientKey]);
        if (Number(held[0].n) >= perClient) {
          throw new HttpError(429, 'too_many_pending', 'Too many sign-ins are in progress; try again later.');
        }
      }
      await tx.query(
        'INSERT INTO pending (id, kind, identifier_key, client_key, seq, expires_at, data) VALUES ($1, $2, $3, $4, $5, $6, $7)',
        [id, kind, identifierKey ?? null, clientKey ?? null, this.nextSeq(), expiresAt, JSON.stringify(data)],
      );
      if (identifierKey !== undefined && perIdentifier !== undefined) {
        const held = await tx.query('SELECT id FROM pending WHERE identifier_key = $1 ORDER BY seq DESC', [identifierKey]);
        for (const r of held.slice(perIdentifier)) await tx.query('DELETE FROM pending WHERE id = $1', [r.id]);
      }
    });
  }

  // Takes a state out (good for one use). Resolves to { kind, expires_at, data } or null.
  async takePending(id) {
    const rows = await this.driver.query('DELETE FROM pending WHERE id = $1 RETURNING kind, identifier_key, client_key, expires_at, data', [id]);
    if (!rows.length) return null;
    return { ...rows[0], data: JSON.parse(rows[0].data) };
  }

  async restorePending(id, p) {
    await this.driver.query(
      'INSERT INTO pending (id, kind, identifier_key, client_key, seq, expires_at, data) VALUES ($1, $2, $3, $4, $5, $6, $7)',
      [id, p.kind, p.identifier_key, p.client_key, this.nextSeq(), p.expires_at, JSON.stringify(p.data)],
    );
  }

  // ---- failed sign-ins ----

  async blockedUntil(keys) {
    const rows = await this.driver.query(`SELECT MAX(blocked_until) AS until FROM throttle WHERE key IN ($1, $2)`, [keys[0], keys[1] ?? keys[0]]);
    return rows[0].until === null ? 0 : Number(rows[0].until);
  }

  // Counts a failure for each key; `delayFor(failures)` gives the wait before the next attempt. Failures older than
  // `forgetAfterMs` are forgotten.
  async recordFailure(keys, now, delayFor, forgetAfterMs) {
    await this.driver.transaction(async (tx) => {
      for (const key of keys) {
        const rows = await tx.query(`SELECT failures, updated_at FROM throttle WHERE key = $1${tx.forUpdate}`, [key]);
        const earlier = rows.length && rows[0].updated_at > now - forgetAfterMs ? rows[0].failures : 0;
        const failures = earlier + 1;
        await tx.query(
          `INSERT INTO throttle (key, failures, blocked_until, updated_at) VALUES ($1, $2, $3, $4)
           ON CONFLICT (key) DO UPDATE SET failures = excluded.failures, blocked_until = excluded.blocked_until, updated_at = excluded.updated_at`,
          [key, failures, now + delayFor(failures), now],
        );
      }
    });
  }

  async clearFailures(key) {
    await this.driver.query('DELETE FROM throttle WHERE key = $1', [key]);
  }

  async pruneThrottle(before) {
    await this.driver.query('DELETE FROM throttle WHERE updated_at < $1 AND blocked_until < $1', [before]);
  }

  // ---- administration ----

  async listAccounts() {
    return this.driver.query(
      `SELECT a.id, a.username, a.email, a.created_at, a.disabled,
              (SELECT COUNT(*) FROM devices d WHERE d.account_id = a.id AND d.revoked = 0) AS devices
         FROM accounts a ORDER BY a.created_at, a.id`,
    );
  }

  async countAccounts() {
    return Number((await this.driver.query('SELECT COUNT(*) AS n FROM accounts'))[0].n);
  }

  // An account by id, username or e-mail address.
  async findAccount(text) {
    const byId = await this.account(text);
    return byId || this.accountByIdentifier(text.trim().toLowerCase());
  }

  async setDisabled(id, disabled) {
    await this.driver.query('UPDATE accounts SET disabled = $2 WHERE id = $1', [id, disabled ? 1 : 0]);
  }

  async deleteAccount(id) {
    await this.driver.transaction(async (tx) => {
      await tx.query('DELETE FROM nonces WHERE device_id IN (SELECT id FROM devices WHERE account_id = $1)', [id]);
      for (const table of ['items', 'applied_ops', 'acks']) {
        await tx.query(`DELETE FROM ${table} WHERE vault_id IN (SELECT id FROM vaults WHERE account_id = $1)`, [id]);
      }
      await tx.query('DELETE FROM vaults WHERE account_id = $1', [id]);
      await tx.query('DELETE FROM tokens WHERE device_id IN (SELECT id FROM devices WHERE account_id = $1)', [id]);
      await tx.query('DELETE FROM devices WHERE account_id = $1', [id]);
      await tx.query('DELETE FROM reset_tokens WHERE account_id = $1', [id]);
      await tx.query('DELETE FROM accounts WHERE id = $1', [id]);
    });
  }

  async createInvite(codeHash, { now, expiresAt = null, uses = 1 }) {
    await this.driver.query('INSERT INTO invites (code_hash, created_at, expires_at, uses_left) VALUES ($1, $2, $3, $4)', [
      codeHash,
      now,
      expiresAt,
      uses,
    ]);
  }

  async inviteValid(codeHash, now) {
    const rows = await this.driver.query(
      'SELECT code_hash FROM invites WHERE code_hash = $1 AND uses_left > 0 AND (expires_at IS NULL OR expires_at > $2)',
      [codeHash, now],
    );
    return rows.length === 1;
  }

  async spendInvite(tx, codeHash, now) {
    const rows = await tx.query(
      'UPDATE invites SET uses_left = uses_left - 1 WHERE code_hash = $1 AND uses_left > 0 AND (expires_at IS NULL OR expires_at > $2) RETURNING code_hash',
      [codeHash, now],
    );
    if (rows.length === 0) throw new HttpError(403, 'invite_invalid', 'The invite code is not valid or was used already.');
  }

  // ---- backup ----

  // Every row of the durable tables, table by table, as { table, row } with byte strings in base64.
  async *dump(q = this.driver) {
    for (const table of TABLES) {
      const order = table.key.join(', ');
      let after = null;
      for (;;) {
        // Keyset pages: a large table is never held at once.
        const where = after ? `WHERE (${order}) > (${table.key.map((_, i) => `$${i + 1}`).join(', ')})` : '';
        const rows = await q.query(`SELECT * FROM ${table.name} ${where} ORDER BY ${order} LIMIT 1000`, after || []);
        for (const row of rows) {
          const out = {};
          for (const [k, v] of Object.entries(row)) out[k] = Buffer.isBuffer(v) ? { b64: v.toString('base64') } : v;
          yield { table: table.name, row: out };
        }
        if (rows.length < 1000) break;
        after = table.key.map((k) => rows[rows.length - 1][k]);
      }
    }
  }

  // Loads rows made by dump() into an empty database, all in one transaction.
  async load(records) {
    await this.driver.transaction(async (tx) => {
      const existing = await tx.query('SELECT COUNT(*) AS n FROM accounts');
      if (Number(existing[0].n) > 0) throw new Error('the database already holds accounts; restore into an empty one');
      await tx.query('DELETE FROM settings');
      const known = new Set(TABLES.map((t) => t.name));
      const batch = new Map();
      const flush = async (name) => {
        const rows = batch.get(name);
        if (!rows || rows.length === 0) return;
        const columns = Object.keys(rows[0]);
        await insertMany(tx, name, columns, rows.map((r) => columns.map((c) => r[c])));
        batch.set(name, []);
      };
      let current = null;
      for await (const { table, row } of records) {
        if (!known.has(table)) throw new Error(`a backup row of an unknown table: ${table}`);
        if (table !== current && current) await flush(current);
        current = table;
        const values = {};
        for (const [k, v] of Object.entries(row)) values[k] = v && typeof v === 'object' && 'b64' in v ? Buffer.from(v.b64, 'base64') : v;
        if (!batch.has(table)) batch.set(table, []);
        batch.get(table).push(values);
        if (batch.get(table).length >= INSERT_ROWS) await flush(table);
      }
      if (current) await flush(current);
    });
  }
}

module.exports = {
  Storage,
  resolveDatabase,
  isPostgresUrl,
  packEvents,
  SQLITE_FILE,
  APPLIED_OPS_KEPT,
  insertMany,
  NOTIFY_PAYLOAD_BYTES,
  PUSH_STATEMENTS_IN_FLIGHT,
};
