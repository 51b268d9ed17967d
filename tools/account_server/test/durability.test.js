'use strict';
// What the server acknowledged survives a kill -9 at any moment, and so do the nonces that keep replays out (on
// either storage); data directories of the earlier journal format, and of the single-file format before it, are
// moved into the database on the first start, a write cut short at the end of a journal dropped.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, startServerProcess, makeTempDir, storageName } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice, signedHeaders, makeDeviceKey, sha256Hex } = require('../test_support/client');
const { writeRecordsSync } = require('../lib/journal');
const { ACCOUNTS_DIR, LEGACY_STATE_FILE, SERVER_JOURNAL } = require('../lib/store');
const { SQLITE_FILE } = require('../lib/storage');

const upsert = (itemId, baseVersion, blob) => ({
  Upsert: { id: crypto.randomUUID(), item_id: itemId, base_version: baseVersion, payload: { blob } },
});
const del = (itemId, baseVersion) => ({ Delete: { id: crypto.randomUUID(), item_id: itemId, base_version: baseVersion } });

function tempDir(t) {
  const dir = makeTempDir();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function stop(proc, signal = 'SIGTERM') {
  proc.child.kill(signal);
  return proc.exited;
}

async function pullAll(api, vaultId) {
  const items = new Map();
  let version = -1;
  for (;;) {
    const res = await api.get(`vaults/pull/${vaultId}/${version}`);
    assert.equal(res.status, 200, res.text);
    for (const item of res.json.items) items.set(item.id, item);
    if (!res.json.has_more) return { items, latest: res.json.latest_version };
    version = res.json.next_version;
  }
}

// What a data directory holds besides the database's own files.
function dataDirEntries(dir) {
  return fs
    .readdirSync(dir)
    .filter((name) => !name.startsWith(SQLITE_FILE))
    .sort();
}

test(`kill -9 while four devices push and acknowledge: everything answered 200 before the kill is there after the restart (${storageName})`, async (t) => {
  const dir = tempDir(t);
  const first = await startServerProcess({ dataDir: dir });
  const a = await testAccount(first.baseUrl);
  const devices = [a, ...(await Promise.all([1, 2, 3].map(() => testDevice(first.baseUrl, a.user_id))))];
  const created = new Map(); // item id -> { version, blob }: items each acknowledged push created
  const hot = new Map(); // device id -> { item, acknowledged: { version, blob }, sent: blob of a push not yet answered }
  const acked = new Map(); // device id -> version of its last acknowledgement answered 200
  let answered = 0;
  let reachedTarget;
  const target = new Promise((resolve) => (reachedTarget = resolve));

  // Each push creates a small item and rewrites the device's own large one.
  const run = async (device) => {
    const mine = { item: crypto.randomUUID(), acknowledged: null, sent: null };
    hot.set(device.device_id, mine);
    for (;;) {
      const item = crypto.randomUUID();
      const blob = Array.from(crypto.randomBytes(16));
      const big = Array.from(crypto.randomBytes(8 * 1024));
      mine.sent = big;
      const base = mine.acknowledged ? mine.acknowledged.version : -1;
      let res;
      try {
        res = await device.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, -1, blob), upsert(mine.item, base, big)] });
      } catch {
        return; // the kill
      }
      assert.equal(res.status, 200, res.text);
      created.set(item, { version: res.json.applied[0].version, blob });
      mine.acknowledged = { version: res.json.applied[1].version, blob: big };
      try {
        res = await device.api.post('vaults/ack', { vault_id: a.vault_id, version: res.json.applied[1].version });
      } catch {
        return;
      }
      assert.equal(res.status, 200, res.text);
      acked.set(device.device_id, res.json.version);
      if (++answered === 300) reachedTarget();
    }
  };
  const runs = devices.map(run);
  await target;
  first.child.kill('SIGKILL');
  await Promise.all(runs);
  assert.equal((await first.exited).signal, 'SIGKILL');

  const second = await startServerProcess({ dataDir: dir });
  t.after(() => stop(second));
  const { items, latest } = await pullAll(new ApiClient(second.baseUrl, a.api.device), a.vault_id);
  for (const [id, want] of created) {
    const got = items.get(id);
    assert.ok(got, `item ${id} of an acknowledged push is missing`);
    assert.equal(got.version, want.version);
    assert.deepEqual(got.blob, want.blob);
  }
  for (const mine of hot.values()) {
    const got = items.get(mine.item);
    // The push in flight at the kill may or may not have landed; anything older than the acknowledged one may not.
    assert.ok(got.version >= mine.acknowledged.version);
    assert.deepEqual(got.blob, got.version === mine.acknowledged.version ? mine.acknowledged.blob : mine.sent);
  }
  assert.ok(latest >= Math.max(...[...created.values()].map((c) => c.version)));
  const acks = (await new ApiClient(second.baseUrl).get(`test/vaults/${a.vault_id}`)).json.acks;
  for (const [deviceId, version] of acked) assert.ok(acks[deviceId].version >= version, `the acknowledgement of ${deviceId}`);
});

test('a request answered just before a kill -9 cannot be replayed after the restart', async (t) => {
  const dir = tempDir(t);
  const first = await startServerProcess({ dataDir: dir });
  const a = await testAccount(first.baseUrl);
  const target = `/vaults/pull/${a.vault_id}/-1`;
  const headers = signedHeaders({ method: 'GET', target, body: Buffer.alloc(0), token: a.device_token, privateKey: a.privateKey });
  assert.equal((await fetch(new URL(target, first.baseUrl), { headers })).status, 200);
  await stop(first, 'SIGKILL');

  const second = await startServerProcess({ dataDir: dir });
  t.after(() => stop(second));
  const replay = await fetch(new URL(target, second.baseUrl), { headers });
  assert.equal(replay.status, 401);
  assert.equal((await replay.json()).code, 'replayed_device_signature');
});

test('a nonce is remembered for as long as its timestamp passes the window, a future one included', async (t) => {
  const dir = tempDir(t);
  const s = await startServerProcess({ dataDir: dir });
  t.after(() => stop(s));
  const hooks = new ApiClient(s.baseUrl);
  const windowS = 300;
  assert.equal((await hooks.post('test/config', { signature_window_s: windowS })).status, 200);
  // The server's clock stands 100 ms into a second; the request is signed a whole window ahead of it.
  const startS = Math.floor(Date.now() / 1000);
  const setClock = async (ms) => assert.equal((await hooks.post('test/clock', { now_ms: ms })).status, 200);
  await setClock(startS * 1000 + 100);
  const a = await testAccount(s.baseUrl);
  const override = { nonce: crypto.randomUUID(), timestamp: String(startS + windowS) };
  const pull = () => a.api.get(`vaults/pull/${a.vault_id}/-1`, { override });
  assert.equal((await pull()).status, 200);

  const cases = [
    { name: 'two windows after arrival, the timestamp still valid', at: (startS + 2 * windowS) * 1000 + 900, code: 'replayed_device_signature' },
    { name: 'the next second, the timestamp stale', at: (startS + 2 * windowS + 1) * 1000, code: 'stale_device_signature' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await setClock(c.at);
      const replay = await pull();
      assert.equal(replay.status, 401);
      assert.equal(replay.json.code, c.code);
    });
  }
});

test('a data directory of the earlier single-file format is converted, and the old file kept aside', async (t) => {
  const dir = tempDir(t);
  const key = makeDeviceKey();
  const token = crypto.randomBytes(32);
  const [accountId, deviceId, vaultId, itemId] = Array.from({ length: 4 }, () => crypto.randomUUID());
  const now = Date.now();
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const legacy = {
    format_version: 1,
    server_setup: null,
    unknown_salt_key: b64(crypto.randomBytes(32)),
    config: { page_size: 7 },
    accounts: {
      [accountId]: {
        id: accountId,
        username: 'earlier',
        email: 'earlier@example.test',
        avatar_color: '#E5484D',
        avatar_url: null,
        created_at: new Date(now).toISOString(),
        kdf_salt: b64(crypto.randomBytes(32)),
        wrapped_vault_key: b64(crypto.randomBytes(64)),
        registration_record: null,
        personal_vault_id: vaultId,
        totp_secret: null,
        totp_last_step: null,
      },
    },
    devices: {
      [deviceId]: { id: deviceId, account_id: accountId, revoked: false, fingerprint: '00'.repeat(16), name: 'old', os: 'macOS', version: '0.1.1', signing_public_key: key.publicKeyBase64 },
    },
    tokens: { [sha256Hex(token)]: { device_id: deviceId, issued_at: now, expires_at: now + 3600 * 1000 } },
    vaults: {
      [vaultId]: {
        id: vaultId,
        account_id: accountId,
        name: b64([1, 2, 3]),
        latest_version: 4,
        min_retained_version: 0,
        items: { [itemId]: { id: itemId, blob: b64([7, 7]), is_deleted: false, version: 4, created_at: new Date(now).toISOString(), updated_at: new Date(now).toISOString() } },
        applied_ops: {},
        acks: {},
      },
    },
    reset_tokens: {},
  };
  fs.writeFileSync(path.join(dir, LEGACY_STATE_FILE), JSON.stringify(legacy));

  for (const run of ['converting', 'from the database']) {
    await t.test(run, async () => {
      const s = await startServerProcess({ dataDir: dir, testMode: false });
      try {
        const pull = await new ApiClient(s.baseUrl, { token: Array.from(token), privateKey: key.privateKey }).get(`vaults/pull/${vaultId}/-1`);
        assert.equal(pull.status, 200, pull.text);
        assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob, i.version]), [[itemId, [7, 7], 4]]);
        assert.equal(pull.json.profile.username, 'earlier');
        assert.deepEqual(dataDirEntries(dir), [`${LEGACY_STATE_FILE}.migrated`, `${ACCOUNTS_DIR}.migrated`, `${SERVER_JOURNAL}.migrated`]);
      } finally {
        assert.equal((await stop(s)).code, 0);
      }
    });
  }
});

test('journals of the earlier format are moved into the database once, a write cut short at the end dropped', async (t) => {
  const dir = tempDir(t);
  const key = makeDeviceKey();
  const token = crypto.randomBytes(32);
  const [accountId, deviceId, vaultId, itemA, itemB, opA] = Array.from({ length: 6 }, () => crypto.randomUUID());
  const now = Date.now();
  const at = new Date(now).toISOString();
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const meta = {
    meta: {
      account: {
        id: accountId,
        username: 'Journaled',
        email: 'journaled@example.test',
        avatar_color: '#46A758',
        avatar_url: null,
        created_at: at,
        kdf_salt: b64(crypto.randomBytes(32)),
        kdf: { memory: 1024, iterations: 1, parallelism: 1 },
        wrapped_vault_key: b64(crypto.randomBytes(64)),
        registration_record: null,
        personal_vault_id: vaultId,
        totp_secret: null,
        totp_last_step: null,
      },
      devices: {
        [deviceId]: { id: deviceId, account_id: accountId, revoked: false, fingerprint: '11'.repeat(16), name: 'old', os: 'Linux', version: '0.1.1', signing_public_key: key.publicKeyBase64 },
      },
      tokens: { [sha256Hex(token)]: { device_id: deviceId, issued_at: now, expires_at: now + 3600 * 1000 } },
      reset_tokens: {},
      vaults: [{ id: vaultId, account_id: accountId, name: b64([4, 5]), latest_version: 0, min_retained_version: 0, acks: {} }],
    },
  };
  const item = (id, version, blob) => ({ id, blob: b64(blob), is_deleted: false, version, created_at: at, updated_at: at });
  const spent = crypto.randomUUID();
  const accounts = path.join(dir, ACCOUNTS_DIR);
  fs.mkdirSync(accounts);
  const journal = path.join(accounts, `${accountId}.journal`);
  writeRecordsSync(journal, [
    meta,
    { push: { vault: vaultId, latest_version: 1, items: [item(itemA, 1, [1, 1])], ops: [[opA, itemA, 1]] } },
    { push: { vault: vaultId, latest_version: 2, items: [item(itemB, 2, [2, 2])], ops: [] } },
    { ack: { vault: vaultId, device: deviceId, version: 2, at } },
    { nonce: { device: deviceId, nonce: spent, timestamp: Math.floor(now / 1000) } },
  ]);
  writeRecordsSync(path.join(dir, SERVER_JOURNAL), [{ server: { server_setup: null, unknown_salt_key: b64(crypto.randomBytes(32)), config: {} } }]);
  fs.appendFileSync(journal, '0badc0de {"push":{"vault":"');

  for (const run of ['moving', 'from the database']) {
    await t.test(run, async () => {
      const s = await startServer({ dataDir: dir, testMode: true });
      try {
        const api = new ApiClient(s.baseUrl, { token: Array.from(token), privateKey: key.privateKey });
        const pull = await api.get(`vaults/pull/${vaultId}/-1`);
        assert.equal(pull.status, 200, pull.text);
        assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob, i.version]), [
          [itemA, [1, 1], 1],
          [itemB, [2, 2], 2],
        ]);
        const vault = (await new ApiClient(s.baseUrl).get(`test/vaults/${vaultId}`)).json;
        assert.equal(vault.acks[deviceId].version, 2);
        const replay = await api.get(`vaults/pull/${vaultId}/-1`, { override: { nonce: spent } });
        assert.equal(replay.json.code, 'replayed_device_signature');
        // An operation sent again after the move is recognised.
        const again = await api.post('vaults/push', { vault_id: vaultId, ops: [{ Upsert: { id: opA, item_id: itemA, base_version: -1, payload: { blob: [1, 1] } } }] });
        assert.deepEqual(again.json.applied.map((op) => op.version), [1]);
        assert.deepEqual(dataDirEntries(dir), [`${ACCOUNTS_DIR}.migrated`, `${SERVER_JOURNAL}.migrated`]);
      } finally {
        await s.close();
      }
    });
  }
});
