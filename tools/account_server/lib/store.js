'use strict';
// The earlier on-disk format of the server's state, read once to move it into the database (lib/journal_import.js).
// What follows describes that format as the server used it: held in memory for lookups, kept on disk as one
// append-only journal per account
// ("accounts/<account id>.journal") and one for the server's own settings ("server.journal").
//
// A change is written as a record to the journal of the account it belongs to, and the request that made it is
// answered only once that record is on disk, so a kill at any moment loses nothing that was acknowledged. A
// request's cost depends on its own account alone: one account's large vault never makes another account's writes
// slower. Each journal is compacted (rewritten as a snapshot of what is live) once what was appended since its last
// snapshot outgrows the snapshot, which keeps the cost of compaction in proportion to the writes that caused it.
//
// Records of an account journal (one JSON object each):
//   {"meta": {account, devices, tokens, reset_tokens, vaults: [vault headers with their acknowledgements]}}
//       everything small of the account at once; replaces what earlier meta records said
//   {"push": {vault, latest_version, items: [item, ...], ops: [[op id, item id, version], ...]}}
//       one applied push, all of it or nothing (one line); snapshots carry the items in records of this kind too
//   {"ack": {vault, device, version, at}}
//   {"compact": {vault, min_retained_version}}      deleted items forgotten
//   {"nonce": {device, nonce, timestamp}}           a device signature nonce, kept while its timestamp is valid
// The server journal holds {"server": {server_setup, unknown_salt_key, config}} records; the last one holds.
//
// A data directory of the earlier single-file format ("account_server.json") is converted on start; the old file
// is kept beside as "account_server.json.migrated".

const fs = require('node:fs');
const path = require('node:path');
const { Journal, readRecords, writeRecordsSync, fsyncDirectorySync } = require('./journal');

const SERVER_JOURNAL = 'server.journal';
const ACCOUNTS_DIR = 'accounts';
const LEGACY_STATE_FILE = 'account_server.json';
const LEGACY_NONCE_FILE = 'seen_nonces.json';
const LEGACY_FORMAT_VERSION = 1;
// A snapshot carries a vault's items in records of about this many blob bytes (or items, or operation ids), so that
// encoding one record never holds the event loop for long.
const SNAPSHOT_RECORD_BYTES = 1024 * 1024;
const ENTRIES_PER_SNAPSHOT_RECORD = 500;
const JOURNAL_NAME_RE = /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.journal$/;

function emptyState() {
  return {
    // OPAQUE server setup (its long-term key pair and OPRF seed) and the key that makes the stand-in salts of
    // unknown identifiers; both made on first start and kept so that sign-ins survive restarts.
    server_setup: null,
    unknown_salt_key: null,
    config: {},
    accounts: {},
    devices: {},
    // SHA-256 of a device token -> { device_id, issued_at, expires_at }; the tokens themselves are never stored.
    tokens: {},
    vaults: {},
    // SHA-256 of a password-reset token -> { account_id, expires_at, used }.
    reset_tokens: {},
  };
}

function newVault(header) {
  return { latest_version: 0, min_retained_version: 0, acks: {}, ...header, items: {}, applied_ops: {} };
}

// Vault items are replaced, never changed in place: a snapshot can hold on to them while the vault moves on.
function storedItem(item) {
  return Object.freeze(item);
}

// Forgets a vault's deleted items; pulls from before this point are told the history was compacted.
function forgetDeletedItems(vault, minRetainedVersion) {
  for (const [id, item] of Object.entries(vault.items)) if (item.is_deleted) delete vault.items[id];
  vault.min_retained_version = minRetainedVersion;
}

function vaultHeader(vault) {
  return {
    id: vault.id,
    account_id: vault.account_id,
    name: vault.name,
    latest_version: vault.latest_version,
    min_retained_version: vault.min_retained_version,
    acks: vault.acks,
  };
}

// Replays an account journal into that account's part of the state.
function replayAccount(records, file) {
  const part = { account: null, devices: {}, tokens: {}, reset_tokens: {}, vaults: {}, nonces: new Map() };
  const vaultOf = (id) => {
    const vault = part.vaults[id];
    if (!vault) throw new Error(`${file}: a record names vault ${id} before its account record`);
    return vault;
  };
  for (const r of records) {
    if (r.meta) {
      part.account = r.meta.account;
      part.devices = r.meta.devices;
      part.tokens = r.meta.tokens;
      part.reset_tokens = r.meta.reset_tokens;
      for (const header of r.meta.vaults) {
        if (part.vaults[header.id]) Object.assign(part.vaults[header.id], header);
        else part.vaults[header.id] = newVault(header);
      }
    } else if (r.push) {
      const vault = vaultOf(r.push.vault);
      for (const item of r.push.items) vault.items[item.id] = storedItem(item);
      for (const [opId, itemId, version] of r.push.ops) vault.applied_ops[opId] = { item_id: itemId, version };
      vault.latest_version = r.push.latest_version;
    } else if (r.ack) {
      vaultOf(r.ack.vault).acks[r.ack.device] = { version: r.ack.version, at: r.ack.at };
    } else if (r.compact) {
      forgetDeletedItems(vaultOf(r.compact.vault), r.compact.min_retained_version);
    } else if (r.nonce) {
      let seen = part.nonces.get(r.nonce.device);
      if (!seen) part.nonces.set(r.nonce.device, (seen = new Map()));
      seen.set(r.nonce.nonce, r.nonce.timestamp);
    } else {
      throw new Error(`${file}: a record of an unknown kind (${Object.keys(r).join(', ')})`);
    }
  }
  if (records.length > 0 && !part.account) throw new Error(`${file}: no account record`);
  return part;
}

class Store {
  // options.onFailure(err): a journal could not be written; the state in memory is then ahead of the disk.
  // options.compactAfterBytes: the least an account journal grows past its snapshot before it is compacted.
  constructor(dataDir, options = {}) {
    this.dataDir = dataDir;
    this.accountsDir = path.join(dataDir, ACCOUNTS_DIR);
    this.serverFile = path.join(dataDir, SERVER_JOURNAL);
    this.legacyFile = path.join(dataDir, LEGACY_STATE_FILE);
    this.onFailure = options.onFailure || (() => {});
    this.compactAfterBytes = options.compactAfterBytes;
    this.state = emptyState();
    // Device id -> Map(nonce -> signature timestamp in seconds): the nonces still within their window.
    this.nonces = new Map();
    this.journals = new Map();
    this.serverJournal = null;
    this.log = options.log || (() => {});
  }

  // Reads the journals (converting an earlier single-file state first). Damage that is not an unfinished last
  // write stops the start: silently starting without it would look like accounts vanished.
  load() {
    fs.mkdirSync(this.dataDir, { recursive: true, mode: 0o700 });
    if (fs.existsSync(this.legacyFile)) this.migrateLegacy();
    fs.mkdirSync(this.accountsDir, { recursive: true, mode: 0o700 });

    const server = this.readJournal(this.serverFile);
    for (const r of server.records) {
      if (!r.server) throw new Error(`${this.serverFile}: not a server journal of this server`);
      Object.assign(this.state, r.server);
    }
    this.serverJournal = new Journal(this.serverFile, server.validLength, {
      snapshot: () => [this.serverRecord()],
      onFailure: (err) => this.onFailure(err),
    });

    for (const name of fs.readdirSync(this.accountsDir).sort()) {
      const m = JOURNAL_NAME_RE.exec(name);
      if (!m) continue;
      const file = path.join(this.accountsDir, name);
      const { records, validLength } = this.readJournal(file);
      const part = replayAccount(records, file);
      if (part.account && part.account.id !== m[1]) throw new Error(`${file}: holds account ${part.account.id}`);
      if (part.account) this.merge(part);
      this.journals.set(m[1], this.openAccountJournal(m[1], validLength));
    }
  }

  readJournal(file) {
    const read = readRecords(file);
    if (read.droppedBytes > 0) {
      this.log(`${file}: dropped ${read.droppedBytes} bytes of a write that a crash cut short`);
    }
    return read;
  }

  merge(part) {
    const s = this.state;
    s.accounts[part.account.id] = part.account;
    Object.assign(s.devices, part.devices);
    Object.assign(s.tokens, part.tokens);
    Object.assign(s.reset_tokens, part.reset_tokens);
    Object.assign(s.vaults, part.vaults);
    for (const [deviceId, seen] of part.nonces) this.nonces.set(deviceId, seen);
  }

  openAccountJournal(accountId, validLength) {
    return new Journal(path.join(this.accountsDir, `${accountId}.journal`), validLength, {
      snapshot: () => this.snapshotRecords(accountId),
      compactAfterBytes: this.compactAfterBytes,
      onFailure: (err) => this.onFailure(err),
    });
  }

  journal(accountId) {
    let journal = this.journals.get(accountId);
    if (!journal) {
      journal = this.openAccountJournal(accountId, 0);
      this.journals.set(accountId, journal);
    }
    return journal;
  }

  serverRecord() {
    const { server_setup, unknown_salt_key, config } = this.state;
    return { server: structuredClone({ server_setup, unknown_salt_key, config }) };
  }

  // The account's small state as one record. The record is made now: later changes in memory do not reach it.
  metaRecord(accountId) {
    const s = this.state;
    const devices = {};
    for (const d of Object.values(s.devices)) if (d.account_id === accountId) devices[d.id] = d;
    const tokens = {};
    for (const [hash, t] of Object.entries(s.tokens)) if (devices[t.device_id]) tokens[hash] = t;
    const resetTokens = {};
    for (const [hash, r] of Object.entries(s.reset_tokens)) if (r.account_id === accountId) resetTokens[hash] = r;
    const vaults = Object.values(s.vaults)
      .filter((v) => v.account_id === accountId)
      .map(vaultHeader);
    const meta = { account: s.accounts[accountId], devices, tokens, reset_tokens: resetTokens, vaults };
    return { meta: structuredClone(meta) };
  }

  // Everything live of an account, taken now (items are never changed in place), written out later.
  snapshotRecords(accountId) {
    const meta = this.metaRecord(accountId);
    const vaults = Object.values(this.state.vaults)
      .filter((v) => v.account_id === accountId)
      .map((v) => ({
        id: v.id,
        latest_version: v.latest_version,
        items: Object.values(v.items),
        ops: Object.entries(v.applied_ops).map(([opId, op]) => [opId, op.item_id, op.version]),
      }));
    const nonces = [];
    for (const deviceId of Object.keys(meta.meta.devices)) {
      for (const [nonce, timestamp] of this.nonces.get(deviceId) || []) {
        nonces.push({ device: deviceId, nonce, timestamp });
      }
    }
    return (function* records() {
      yield meta;
      for (const v of vaults) {
        let opsDone = 0;
        const record = (items) => {
          const ops = v.ops.slice(opsDone, opsDone + ENTRIES_PER_SNAPSHOT_RECORD);
          opsDone += ops.length;
          return { push: { vault: v.id, latest_version: v.latest_version, items, ops } };
        };
        let items = [];
        let bytes = 0;
        for (const item of v.items) {
          items.push(item);
          bytes += item.blob.length;
          if (bytes >= SNAPSHOT_RECORD_BYTES || items.length >= ENTRIES_PER_SNAPSHOT_RECORD) {
            yield record(items);
            items = [];
            bytes = 0;
          }
        }
        if (items.length > 0) yield record(items);
        while (opsDone < v.ops.length) yield record([]);
      }
      for (const nonce of nonces) yield { nonce };
    })();
  }

  // Each of these writes one record and resolves once it is on disk.

  saveServer() {
    return this.serverJournal.append(this.serverRecord());
  }

  saveAccount(accountId) {
    return this.journal(accountId).append(this.metaRecord(accountId));
  }

  recordPush(vault, items, ops) {
    const record = { push: { vault: vault.id, latest_version: vault.latest_version, items, ops } };
    return this.journal(vault.account_id).append(record);
  }

  recordAck(vault, deviceId) {
    const ack = vault.acks[deviceId];
    const record = { ack: { vault: vault.id, device: deviceId, version: ack.version, at: ack.at } };
    return this.journal(vault.account_id).append(record);
  }

  recordCompact(vault) {
    const record = { compact: { vault: vault.id, min_retained_version: vault.min_retained_version } };
    return this.journal(vault.account_id).append(record);
  }

  recordNonce(accountId, deviceId, nonce, timestamp) {
    return this.journal(accountId).append({ nonce: { device: deviceId, nonce, timestamp } });
  }

  // Resolves once every record of the server journal written so far is on disk.
  serverDurable() {
    return this.serverJournal.durable();
  }

  // Resolves once every record of the account written so far is on disk.
  durable(accountId) {
    const journal = this.journals.get(accountId);
    return journal ? journal.durable() : Promise.resolve();
  }

  // Waits for every queued write, then closes the journals.
  async close() {
    const all = [this.serverJournal, ...this.journals.values()].filter(Boolean);
    await Promise.all(all.map((j) => j.close()));
  }

  // The earlier nonce file kept each nonce until an expiry time. Taking that time as the nonce's timestamp keeps
  // it at least as long; it is forgotten a window later than needed, which is harmless.
  importLegacyNonces() {
    let saved;
    try {
      saved = JSON.parse(fs.readFileSync(path.join(this.dataDir, LEGACY_NONCE_FILE), 'utf8'));
    } catch {
      return;
    }
    if (saved === null || typeof saved !== 'object') return;
    for (const [deviceId, nonces] of Object.entries(saved)) {
      if (!this.state.devices[deviceId] || nonces === null || typeof nonces !== 'object') continue;
      const seen = new Map();
      for (const [nonce, expiryMs] of Object.entries(nonces)) {
        if (Number.isFinite(expiryMs)) seen.set(nonce, Math.ceil(expiryMs / 1000));
      }
      this.nonces.set(deviceId, seen);
    }
  }

  // Converts the earlier single-file state into journals. The old file is renamed only once the journals are on
  // disk; journals found beside it are from a conversion cut short and are made again.
  migrateLegacy() {
    let parsed;
    try {
      parsed = JSON.parse(fs.readFileSync(this.legacyFile, 'utf8'));
    } catch (err) {
      throw new Error(`${this.legacyFile}: not a state file of this server (${err.message})`);
    }
    if (parsed === null || typeof parsed !== 'object' || parsed.format_version !== LEGACY_FORMAT_VERSION) {
      const version = parsed && parsed.format_version;
      throw new Error(`${this.legacyFile}: not a state file of this server (format_version ${version})`);
    }
    fs.rmSync(this.accountsDir, { recursive: true, force: true });
    fs.rmSync(this.serverFile, { force: true });
    fs.mkdirSync(this.accountsDir, { recursive: true, mode: 0o700 });

    const { format_version: _, ...rest } = parsed;
    this.state = { ...emptyState(), ...rest };
    for (const vault of Object.values(this.state.vaults)) {
      for (const item of Object.values(vault.items || {})) storedItem(item);
    }
    this.importLegacyNonces();
    for (const accountId of Object.keys(this.state.accounts)) {
      writeRecordsSync(path.join(this.accountsDir, `${accountId}.journal`), this.snapshotRecords(accountId));
    }
    writeRecordsSync(this.serverFile, [this.serverRecord()]);
    fsyncDirectorySync(this.accountsDir);
    fsyncDirectorySync(this.dataDir);
    fs.renameSync(this.legacyFile, `${this.legacyFile}.migrated`);
    fs.rmSync(path.join(this.dataDir, LEGACY_NONCE_FILE), { force: true });
    fsyncDirectorySync(this.dataDir);
    this.state = emptyState();
    this.nonces = new Map();
    this.log(`converted ${LEGACY_STATE_FILE} into journals (the old file is kept as ${LEGACY_STATE_FILE}.migrated)`);
  }
}

module.exports = {
  Store,
  replayAccount,
  JOURNAL_NAME_RE,
  emptyState,
  newVault,
  storedItem,
  forgetDeletedItems,
  SERVER_JOURNAL,
  ACCOUNTS_DIR,
  LEGACY_STATE_FILE,
};
