'use strict';
// What the server acknowledged survives a kill -9 at any moment, and so do the nonces that keep replays out; a write
// cut short is dropped on the next start; compaction keeps everything live; an earlier single-file state is
// converted.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, startServerProcess, makeTempDir } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice, signedHeaders, makeDeviceKey, sha256Hex } = require('../test_support/client');
const { readRecords } = require('../lib/journal');
const { ACCOUNTS_DIR, LEGACY_STATE_FILE } = require('../lib/store');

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

function journalFile(dir, accountId) {
  return path.join(dir, ACCOUNTS_DIR, `${accountId}.journal`);
}

test('kill -9 while four devices push and acknowledge: everything answered 200 before the kill is there after the restart', async (t) => {
  const dir = tempDir(t);
  const first = await startServerProcess({ dataDir: dir });
  const a = await testAccount(first.baseUrl);
  const devices = [a, ...(await Promise.all([1, 2, 3].map(() => testDevice(first.baseUrl, a.user_id))))];
  const created = new Map(); // item id -> { version, blob }: items each acknowledged push created
  const hot = new Map(); // device id -> { item, acknowledged: { version, blob }, sent: blob of a push not yet answered }
  const acked = new Map(); // device id -> version of its last acknowledgement answered 200
  let answered = 0;
  let hotBytes = 0;
  let reachedTarget;
  const target = new Promise((resolve) => (reachedTarget = resolve));

  // Each push creates a small item and rewrites the device's own large one, so the journal gathers dead versions and
  // is compacted while the pushes go on.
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
      hotBytes += big.length;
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
  assert.ok(fs.statSync(journalFile(dir, a.user_id)).size < hotBytes, 'the journal was compacted during the run');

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

test('a write cut short at the end of a journal is dropped, and later writes follow the last whole record', async (t) => {
  const dir = tempDir(t);
  const first = await startServer({ dataDir: dir, testMode: true });
  const a = await testAccount(first.baseUrl);
  const [x, y] = [crypto.randomUUID(), crypto.randomUUID()];
  assert.equal((await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(x, -1, [1, 2])] })).status, 200);
  await first.close();
  const file = journalFile(dir, a.user_id);
  fs.appendFileSync(file, '0badc0de {"push":{"vault":"');

  const second = await startServer({ dataDir: dir, testMode: true });
  const api = new ApiClient(second.baseUrl, a.api.device);
  assert.equal((await api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(y, -1, [3])] })).status, 200);
  await second.close();
  const { validLength } = readRecords(file);
  assert.equal(validLength, fs.statSync(file).size, 'no damaged bytes left in the journal');

  const third = await startServer({ dataDir: dir, testMode: true });
  try {
    const { items } = await pullAll(new ApiClient(third.baseUrl, a.api.device), a.vault_id);
    assert.deepEqual([...items.values()].map((i) => [i.id, i.blob, i.version]), [
      [x, [1, 2], 1],
      [y, [3], 2],
    ]);
  } finally {
    await third.close();
  }
});

test('compacted journals give back the same server: items, deletions, history point, retried batches, acks and nonces', async (t) => {
  const dir = tempDir(t);
  const first = await startServer({ dataDir: dir, testMode: true, compactAfterBytes: 4096 });
  const a = await testAccount(first.baseUrl);
  const other = await testAccount(first.baseUrl);
  const ids = Array.from({ length: 30 }, () => crypto.randomUUID());
  const versions = new Map();
  let latest = 0;
  const push = async (device, vaultId, ops) => {
    const res = await device.api.post('vaults/push', { vault_id: vaultId, ops });
    assert.equal(res.status, 200, res.text);
    for (const op of res.json.applied) versions.set(op.item_id, op.version);
    return res;
  };
  const batch = ids.map((id) => upsert(id, -1, Array.from(crypto.randomBytes(200))));
  await push(a, a.vault_id, batch);
  for (let round = 0; round < 5; round++) {
    await push(a, a.vault_id, ids.slice(0, 10).map((id) => upsert(id, versions.get(id), Array.from(crypto.randomBytes(200)))));
  }
  latest = (await push(a, a.vault_id, [del(ids[29], versions.get(ids[29]))])).json.applied[0].version;
  await push(other, other.vault_id, [upsert(crypto.randomUUID(), -1, [9])]);
  const hooks = new ApiClient(first.baseUrl);
  assert.equal((await hooks.post(`test/vaults/${a.vault_id}/compact`)).status, 200);
  assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: latest })).status, 200);
  const spent = { nonce: crypto.randomUUID() };
  assert.equal((await a.api.get(`vaults/pull/${a.vault_id}/${latest}`, { override: spent })).status, 200);
  assert.ok(first.store.journals.get(a.user_id).compactions > 0, 'the journal was compacted');
  const before = {
    vault: (await hooks.get(`test/vaults/${a.vault_id}`)).json,
    other: (await hooks.get(`test/vaults/${other.vault_id}`)).json,
    account: (await hooks.get(`test/accounts/${a.user_id}`)).json,
  };
  await first.close();

  const second = await startServer({ dataDir: dir, testMode: true });
  t.after(() => second.close());
  const hooks2 = new ApiClient(second.baseUrl);
  assert.deepEqual((await hooks2.get(`test/vaults/${a.vault_id}`)).json, before.vault);
  assert.deepEqual((await hooks2.get(`test/vaults/${other.vault_id}`)).json, before.other);
  assert.deepEqual((await hooks2.get(`test/accounts/${a.user_id}`)).json, before.account);
  const api = new ApiClient(second.baseUrl, a.api.device);
  const again = await api.post('vaults/push', { vault_id: a.vault_id, ops: batch });
  assert.equal(again.status, 200, 'a batch sent again is recognised after the restart');
  assert.deepEqual(again.json.applied.map((op) => op.version), ids.map((_, i) => i + 1));
  const replay = await api.get(`vaults/pull/${a.vault_id}/${latest}`, { override: spent });
  assert.equal(replay.json.code, 'replayed_device_signature');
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

  for (const run of ['converting', 'from the journals']) {
    await t.test(run, async () => {
      const s = await startServerProcess({ dataDir: dir, testMode: false });
      try {
        const pull = await new ApiClient(s.baseUrl, { token: Array.from(token), privateKey: key.privateKey }).get(`vaults/pull/${vaultId}/-1`);
        assert.equal(pull.status, 200, pull.text);
        assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob, i.version]), [[itemId, [7, 7], 4]]);
        assert.equal(pull.json.profile.username, 'earlier');
        assert.deepEqual(fs.readdirSync(dir).sort(), [`${LEGACY_STATE_FILE}.migrated`, ACCOUNTS_DIR, 'server.journal']);
      } finally {
        assert.equal((await stop(s)).code, 0);
      }
    });
  }
});
