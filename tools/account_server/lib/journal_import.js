'use strict';
// Data directories of the earlier on-disk format (one journal per account under accounts/ and server.journal,
// lib/store.js; or the single account_server.json before it) are moved into the database on the first start: read
// once, written in one transaction, and the old files renamed with ".migrated" only after that committed. A crash
// in between imports nothing twice: the database records the import, and the next start only renames.

const fs = require('node:fs');
const path = require('node:path');
const { Store, replayAccount, JOURNAL_NAME_RE, ACCOUNTS_DIR, SERVER_JOURNAL, LEGACY_STATE_FILE } = require('./store');
const { insertMany } = require('./storage');

const IMPORTED = 'imported_journals';

function hasOldData(dataDir) {
  return [ACCOUNTS_DIR, SERVER_JOURNAL, LEGACY_STATE_FILE].some((name) => fs.existsSync(path.join(dataDir, name)));
}

function renameOld(dataDir) {
  for (const name of [ACCOUNTS_DIR, SERVER_JOURNAL]) {
    const from = path.join(dataDir, name);
    if (fs.existsSync(from)) fs.renameSync(from, `${from}.migrated`);
  }
}

const b64 = (text) => (text === null || text === undefined ? null : Buffer.from(text, 'base64'));

// Resolves to the number of accounts imported (0 when there was nothing to import).
async function importJournals(storage, dataDir, log = () => {}) {
  if (!dataDir || !hasOldData(dataDir)) return 0;
  if (await storage.setting(IMPORTED)) {
    renameOld(dataDir);
    return 0;
  }
  if ((await storage.countAccounts()) > 0) {
    throw new Error(`${dataDir} holds journals of the earlier format, and the database holds accounts already: not merging them`);
  }
  const store = new Store(dataDir, { log: (line) => log({ level: 'warn', msg: line }) });
  // Read without opening the journals for writing (one file at a time, not one open file per account).
  if (fs.existsSync(store.legacyFile)) store.migrateLegacy();
  for (const r of store.readJournal(store.serverFile).records) {
    if (!r.server) throw new Error(`${store.serverFile}: not a server journal of this server`);
    Object.assign(store.state, r.server);
  }
  const accountsDir = path.join(dataDir, ACCOUNTS_DIR);
  for (const name of fs.existsSync(accountsDir) ? fs.readdirSync(accountsDir).sort() : []) {
    const m = JOURNAL_NAME_RE.exec(name);
    if (!m) continue;
    const file = path.join(accountsDir, name);
    const part = replayAccount(store.readJournal(file).records, file);
    if (part.account && part.account.id !== m[1]) throw new Error(`${file}: holds account ${part.account.id}`);
    if (part.account) store.merge(part);
  }
  const s = store.state;
  const accounts = Object.values(s.accounts);
  await storage.transaction(async (tx) => {
    const settings = [
      ['unknown_salt_key', s.unknown_salt_key],
      ['server_setup', s.server_setup],
      ['config', s.config || {}],
      [IMPORTED, true],
    ].filter(([, v]) => v !== null && v !== undefined);
    await insertMany(
      tx,
      'settings',
      ['key', 'value'],
      settings.map(([k, v]) => [k, JSON.stringify(v)]),
      ' ON CONFLICT (key) DO UPDATE SET value = excluded.value',
    );
    await insertMany(
      tx,
      'accounts',
      ['id', 'username', 'username_key', 'email', 'avatar_color', 'avatar_url', 'created_at', 'kdf_salt', 'kdf', 'wrapped_vault_key',
        'registration_record', 'personal_vault_id', 'totp_secret', 'totp_last_step', 'disabled'],
      accounts.map((a) => [a.id, a.username, a.username.toLowerCase(), a.email, a.avatar_color, a.avatar_url ?? null, a.created_at,
        b64(a.kdf_salt), a.kdf ? JSON.stringify(a.kdf) : null, b64(a.wrapped_vault_key), a.registration_record ?? null,
        a.personal_vault_id, b64(a.totp_secret), a.totp_last_step ?? null, 0]),
    );
    const devices = Object.values(s.devices).filter((d) => s.accounts[d.account_id]);
    await insertMany(
      tx,
      'devices',
      ['id', 'account_id', 'fingerprint', 'name', 'os', 'version', 'signing_public_key', 'created_at', 'revoked'],
      devices.map((d) => [d.id, d.account_id, d.fingerprint, d.name, d.os, d.version, d.signing_public_key, d.created_at ?? null, d.revoked ? 1 : 0]),
    );
    const known = new Set(devices.map((d) => d.id));
    await insertMany(
      tx,
      'tokens',
      ['hash', 'device_id', 'issued_at', 'expires_at'],
      Object.entries(s.tokens).filter(([, t]) => known.has(t.device_id)).map(([hash, t]) => [hash, t.device_id, t.issued_at, t.expires_at]),
    );
    await insertMany(
      tx,
      'reset_tokens',
      ['hash', 'account_id', 'expires_at', 'used'],
      Object.entries(s.reset_tokens).filter(([, r]) => s.accounts[r.account_id]).map(([hash, r]) => [hash, r.account_id, r.expires_at, r.used ? 1 : 0]),
    );
    for (const v of Object.values(s.vaults)) {
      if (!s.accounts[v.account_id]) continue;
      await tx.query('INSERT INTO vaults (id, account_id, name, latest_version, min_retained_version) VALUES ($1, $2, $3, $4, $5)', [
        v.id, v.account_id, b64(v.name), v.latest_version, v.min_retained_version,
      ]);
      await insertMany(
        tx,
        'items',
        ['vault_id', 'id', 'blob', 'is_deleted', 'version', 'created_at', 'updated_at'],
        Object.values(v.items).map((i) => [v.id, i.id, b64(i.blob), i.is_deleted ? 1 : 0, i.version, i.created_at, i.updated_at]),
      );
      await insertMany(
        tx,
        'applied_ops',
        ['vault_id', 'op_id', 'item_id', 'version'],
        Object.entries(v.applied_ops).map(([opId, op]) => [v.id, opId, op.item_id, op.version]),
      );
      await insertMany(
        tx,
        'acks',
        ['vault_id', 'device_id', 'version', 'at'],
        Object.entries(v.acks || {}).map(([deviceId, ack]) => [v.id, deviceId, ack.version, ack.at]),
      );
    }
    const nonces = [];
    for (const [deviceId, seen] of store.nonces) if (known.has(deviceId)) for (const [nonce, ts] of seen) nonces.push([deviceId, nonce, ts]);
    await insertMany(tx, 'nonces', ['device_id', 'nonce', 'timestamp'], nonces, ' ON CONFLICT (device_id, nonce) DO NOTHING');
  });
  await storage.analyze();
  renameOld(dataDir);
  log({ level: 'info', msg: 'moved the journals of the earlier format into the database', accounts: accounts.length });
  return accounts.length;
}

module.exports = { importJournals, hasOldData };
