'use strict';
// Vault sync endpoints: push all or nothing with conflicts, pull pages, deletions, compaction, acknowledgements,
// access rules, injected faults and persistence.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer, makeTempDir } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice, makeDeviceKey } = require('../test_support/client');
const { byteArrayJson } = require('../lib/vaults');

const upsert = (itemId, baseVersion, blob) => ({
  Upsert: { id: crypto.randomUUID(), item_id: itemId, base_version: baseVersion, payload: { blob } },
});
const del = (itemId, baseVersion) => ({ Delete: { id: crypto.randomUUID(), item_id: itemId, base_version: baseVersion } });

async function pullAll(api, vaultId, start = -1) {
  const pages = [];
  let version = start;
  for (;;) {
    const res = await api.get(`vaults/pull/${vaultId}/${version}`);
    assert.equal(res.status, 200, res.text);
    pages.push(res.json);
    assert.equal((await api.post('vaults/ack', { vault_id: vaultId, version: res.json.next_version })).status, 200);
    if (!res.json.has_more) return pages;
    assert.ok(res.json.next_version > version, 'paging always advances');
    version = res.json.next_version;
  }
}

test('byte strings are written as compact arrays of decimal numbers', () => {
  const cases = [
    [[], '[]'],
    [[0], '[0]'],
    [[1, 2, 255], '[1,2,255]'],
    [[9, 10, 99, 100, 199, 200], '[9,10,99,100,199,200]'],
  ];
  for (const [bytes, text] of cases) assert.equal(byteArrayJson(Buffer.from(bytes)).toString(), text);
  const random = crypto.randomBytes(1000);
  assert.deepEqual(JSON.parse(byteArrayJson(random).toString()), Array.from(random));
});

test('push applies every operation with a new version; pull returns them with the profile', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl, { username: 'gina' });
  const [x, y] = [crypto.randomUUID(), crypto.randomUUID()];

  // The hook hands out the login success a sign-in would have given.
  assert.equal(a.login_success.user_id, a.user_id);
  assert.equal(a.login_success.vault.id, a.vault_id);
  assert.deepEqual(a.login_success.device_token, a.device_token);

  const empty = await a.api.get(`vaults/pull/${a.vault_id}/-1`);
  assert.deepEqual(empty.json, {
    items: [],
    next_version: 0,
    latest_version: 0,
    has_more: false,
    profile: { username: 'gina', avatar_color: a.avatar_color, avatar_url: null },
  });

  const ops = [upsert(x, -1, [1, 2, 255]), upsert(y, -1, [3])];
  const push = await a.api.post('vaults/push', { vault_id: a.vault_id, ops });
  assert.equal(push.status, 200, push.text);
  assert.deepEqual(push.json, {
    applied: [
      { op_id: ops[0].Upsert.id, item_id: x, version: 1 },
      { op_id: ops[1].Upsert.id, item_id: y, version: 2 },
    ],
  });

  const pull = await a.api.get(`vaults/pull/${a.vault_id}/-1`);
  assert.equal(pull.status, 200);
  assert.equal(pull.json.next_version, 2);
  assert.equal(pull.json.latest_version, 2);
  assert.equal(pull.json.has_more, false);
  assert.deepEqual(
    pull.json.items.map((i) => [i.id, i.blob, i.is_deleted, i.version]),
    [
      [x, [1, 2, 255], false, 1],
      [y, [3], false, 2],
    ],
  );
  for (const item of pull.json.items) {
    assert.match(item.created_at, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    assert.equal(item.created_at, item.updated_at);
  }

  // From a checkpoint, only what changed after it.
  const update = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(x, 1, [9])] });
  assert.equal(update.json.applied[0].version, 3);
  const since = await a.api.get(`vaults/pull/${a.vault_id}/2`);
  assert.deepEqual(since.json.items.map((i) => [i.id, i.blob, i.version]), [[x, [9], 3]]);
  assert.equal(since.json.items[0].created_at, pull.json.items[0].created_at, 'an update keeps the creation time');
});

test('a conflicting push is refused whole with 409 naming the first conflicting item', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const [x, y, z] = [crypto.randomUUID(), crypto.randomUUID(), crypto.randomUUID()];
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(x, -1, [1]), upsert(y, -1, [2])] });

  const cases = [
    {
      name: 'stale base version of an existing item',
      ops: [upsert(z, -1, [7]), upsert(x, -1, [8]), upsert(y, 0, [9])],
      item_id: x,
      item: { blob: [1], version: 1 },
    },
    { name: 'a delete from an old version', ops: [del(y, 1)], item_id: y, item: { blob: [2], version: 2 } },
    { name: 'a base version for an item the server never had', ops: [upsert(z, 4, [1])], item_id: z, item: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: c.ops });
      assert.equal(res.status, 409, res.text);
      assert.equal(res.json.code, 'vault_sync_conflict');
      assert.equal(typeof res.json.message, 'string');
      assert.equal(res.json.item_id, c.item_id);
      if (c.item === null) assert.equal(res.json.item, null);
      else {
        assert.equal(res.json.item.id, c.item_id);
        assert.deepEqual(res.json.item.blob, c.item.blob);
        assert.equal(res.json.item.version, c.item.version);
        assert.equal(res.json.item.is_deleted, false);
      }
      const state = (await new ApiClient(s.baseUrl).get(`test/vaults/${a.vault_id}`)).json;
      assert.equal(state.latest_version, 2, 'nothing of the batch was applied');
      assert.deepEqual(state.items.map((i) => i.id), [x, y]);
    });
  }
});

test('two devices editing the same item: the later pusher gets the conflict with the server copy', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const b = await testDevice(s.baseUrl, a.user_id);
  const item = crypto.randomUUID();
  const first = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, -1, [1])] });
  const v1 = first.json.applied[0].version;
  assert.equal((await b.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, v1, [2])] })).status, 200);
  const late = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, v1, [3])] });
  assert.equal(late.status, 409);
  assert.deepEqual(late.json.item.blob, [2]);

  // "Acting as a second device" through the test hook goes through the same rules.
  const hook = await new ApiClient(s.baseUrl).post(`test/vaults/${a.vault_id}/push`, { ops: [upsert(item, v1, [4])] });
  assert.equal(hook.status, 409);
  const hookOk = await new ApiClient(s.baseUrl).post(`test/vaults/${a.vault_id}/push`, {
    device_id: b.device_id,
    ops: [upsert(item, late.json.item.version, [4])],
  });
  assert.equal(hookOk.status, 200);
});

test('pushes racing on one vault: one wins an item, the rest conflict and write nothing; pushes of distinct items all land with distinct versions', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const devices = [a, ...(await Promise.all([1, 2, 3].map(() => testDevice(s.baseUrl, a.user_id))))];
  const shared = crypto.randomUUID();
  const base = (await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(shared, -1, [0])] })).json.applied[0].version;

  // Every push changes the shared item from the same version and creates an item of its own.
  const racers = Array.from({ length: 12 }, (_, i) => ({ device: devices[i % devices.length], own: crypto.randomUUID(), blob: [i + 1] }));
  const answers = await Promise.all(
    racers.map((r) => r.device.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(shared, base, r.blob), upsert(r.own, -1, r.blob)] })),
  );
  assert.deepEqual(answers.map((res) => res.status).sort(), [200, ...Array(11).fill(409)]);
  const winner = racers[answers.findIndex((res) => res.status === 200)];
  let items = new Map((await pullAll(a.api, a.vault_id)).flatMap((p) => p.items).map((item) => [item.id, item]));
  assert.deepEqual(items.get(shared).blob, winner.blob);
  for (const r of racers) assert.equal(items.has(r.own), r === winner, 'a refused push leaves nothing of itself');

  // Pushes of distinct items at once: every one applied, each operation with a version of its own.
  const others = await Promise.all(
    Array.from({ length: 16 }, (_, i) => devices[i % devices.length].api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), -1, [i])] })),
  );
  assert.deepEqual(others.map((res) => res.status), Array(16).fill(200));
  const versions = others.map((res) => res.json.applied[0].version);
  assert.equal(new Set(versions).size, 16);
  const pages = await pullAll(a.api, a.vault_id);
  items = new Map(pages.flatMap((p) => p.items).map((item) => [item.id, item]));
  assert.equal(pages[pages.length - 1].latest_version, Math.max(...versions));
  for (const res of others) assert.equal(items.get(res.json.applied[0].item_id).version, res.json.applied[0].version);
});

test('a deleted item keeps its last blob and comes back in pulls as deleted', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const item = crypto.randomUUID();
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, -1, [5, 6])] });
  const res = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [del(item, 1)] });
  assert.equal(res.status, 200);
  assert.equal(res.json.applied[0].version, 2);
  const pull = await a.api.get(`vaults/pull/${a.vault_id}/1`);
  assert.deepEqual(
    pull.json.items.map((i) => [i.id, i.blob, i.is_deleted, i.version]),
    [[item, [5, 6], true, 2]],
  );
  // Upserting a deleted item from its current version brings it back.
  const back = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, 2, [7])] });
  assert.equal(back.status, 200);
  const after = await a.api.get(`vaults/pull/${a.vault_id}/2`);
  assert.equal(after.json.items[0].is_deleted, false);
});

test('pull pages: versions always advance, the last page reaches the latest version', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  await new ApiClient(s.baseUrl).post('test/config', { page_size: 3 });
  const ids = Array.from({ length: 7 }, () => crypto.randomUUID());
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: ids.map((id) => upsert(id, -1, [1])) });
  // Edit the first item again, so versions of the vault are not just the item order.
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(ids[0], 1, [2])] });

  const pages = await pullAll(a.api, a.vault_id);
  assert.deepEqual(pages.map((p) => [p.items.length, p.next_version, p.has_more]), [
    [3, 4, true],
    [3, 7, true],
    [1, 8, false],
  ]);
  assert.deepEqual(pages.flatMap((p) => p.items.map((i) => i.id)), [...ids.slice(1), ids[0]]);
  assert.ok(pages.every((p) => p.latest_version === 8));
  const acks = (await new ApiClient(s.baseUrl).get(`test/vaults/${a.vault_id}`)).json.acks;
  assert.equal(acks[a.device_id].version, 8);
});

test('compaction: a pull from a saved version before it gets 409, a full pull works and lacks the deleted items', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const [x, y] = [crypto.randomUUID(), crypto.randomUUID()];
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(x, -1, [1]), upsert(y, -1, [2])] });
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [del(y, 2)] });
  const compact = await new ApiClient(s.baseUrl).post(`test/vaults/${a.vault_id}/compact`);
  assert.deepEqual(compact.json, { min_retained_version: 3, latest_version: 3 });

  const old = await a.api.get(`vaults/pull/${a.vault_id}/1`);
  assert.equal(old.status, 409);
  assert.deepEqual(old.json, {
    code: 'vault_history_compacted',
    message: old.json.message,
    min_retained_version: 3,
    latest_version: 3,
  });
  const full = await a.api.get(`vaults/pull/${a.vault_id}/-1`);
  assert.equal(full.status, 200);
  assert.deepEqual(full.json.items.map((i) => i.id), [x]);
  assert.equal((await a.api.get(`vaults/pull/${a.vault_id}/3`)).status, 200, 'from the compaction point on, fine');

  // A start beyond anything the server numbered (its history was lost) is answered the same way.
  const ahead = await a.api.get(`vaults/pull/${a.vault_id}/99`);
  assert.equal(ahead.status, 409);
  assert.equal(ahead.json.code, 'vault_history_compacted');
});

test('access and request errors', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const other = await testAccount(s.baseUrl);
  const unknownVault = crypto.randomUUID();
  const item = crypto.randomUUID();
  const cases = [
    { name: "push to another account's vault", req: () => a.api.post('vaults/push', { vault_id: other.vault_id, ops: [] }), status: 404 },
    { name: "pull of another account's vault", req: () => a.api.get(`vaults/pull/${other.vault_id}/-1`), status: 404 },
    { name: "ack of another account's vault", req: () => a.api.post('vaults/ack', { vault_id: other.vault_id, version: 0 }), status: 404 },
    { name: 'push to an unknown vault', req: () => a.api.post('vaults/push', { vault_id: unknownVault, ops: [] }), status: 404 },
    { name: 'pull with a bad version', req: () => a.api.get(`vaults/pull/${a.vault_id}/abc`), status: 400 },
    { name: 'pull with version -2', req: () => a.api.get(`vaults/pull/${a.vault_id}/-2`), status: 400 },
    { name: 'pull with a bad vault id', req: () => a.api.get('vaults/pull/nope/-1'), status: 400 },
    { name: 'op of an unknown variant', req: () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [{ Move: {} }] }), status: 400 },
    {
      name: 'upsert without payload',
      req: () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [{ Upsert: { id: crypto.randomUUID(), item_id: item, base_version: -1 } }] }),
      status: 400,
    },
    {
      name: 'same item twice in one batch',
      req: () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, -1, [1]), upsert(item, -1, [2])] }),
      status: 400,
    },
    { name: 'ack beyond the latest version', req: () => a.api.post('vaults/ack', { vault_id: a.vault_id, version: 5 }), status: 400 },
    { name: 'ack without version', req: () => a.api.post('vaults/ack', { vault_id: a.vault_id }), status: 400 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await c.req();
      assert.equal(res.status, c.status, res.text);
      assert.equal(typeof res.json.code, 'string');
      assert.equal(typeof res.json.message, 'string');
    });
  }
  await t.test('a push over the operation limit gets 413', async () => {
    await new ApiClient(s.baseUrl).post('test/config', { max_push_ops: 2 });
    const ops = [upsert(crypto.randomUUID(), -1, [1]), upsert(crypto.randomUUID(), -1, [1]), upsert(crypto.randomUUID(), -1, [1])];
    const res = await a.api.post('vaults/push', { vault_id: a.vault_id, ops });
    assert.equal(res.status, 413);
    assert.equal(res.json.code, 'push_too_large');
  });
});

test('a push on a token the server has seen before is refused, and writes nothing, once the token, its device, its key or its account changed', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const hooks = new ApiClient(s.baseUrl);
  const newKey = makeDeviceKey();
  const cases = [
    { name: 'device revoked', change: (a) => hooks.post(`test/devices/${a.device_id}/revoke`), status: 403, code: 'device_revoked' },
    { name: 'token ended', change: (a) => hooks.post(`test/devices/${a.device_id}/expire`), status: 401, code: 'device_token_expired' },
    { name: 'account disabled', change: (a) => s.storage.setDisabled(a.user_id, true), status: 403, code: 'account_disabled' },
    {
      name: 'device key replaced (a request signed with the old key)',
      change: (a) => s.storage.query('UPDATE devices SET signing_public_key = $2 WHERE id = $1', [a.device_id, newKey.publicKeyBase64]),
      status: 401,
      code: 'invalid_device_signature',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const a = await testAccount(s.baseUrl);
      const first = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), -1, [1])] });
      assert.equal(first.status, 200, first.text);
      await c.change(a);
      const res = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), -1, [2])] });
      assert.equal(res.status, c.status, res.text);
      assert.equal(res.json.code, c.code);
      assert.equal((await hooks.get(`test/vaults/${a.vault_id}`)).json.latest_version, 1);
    });
  }
  await t.test('device key replaced: a push signed with the new key on the same token lands', async () => {
    const a = await testAccount(s.baseUrl);
    assert.equal((await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), -1, [1])] })).status, 200);
    const key = makeDeviceKey();
    await s.storage.query('UPDATE devices SET signing_public_key = $2 WHERE id = $1', [a.device_id, key.publicKeyBase64]);
    const signedAnew = new ApiClient(s.baseUrl, { token: a.device_token, privateKey: key.privateKey });
    const res = await signedAnew.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), -1, [2])] });
    assert.equal(res.status, 200, res.text);
    assert.equal((await hooks.get(`test/vaults/${a.vault_id}`)).json.latest_version, 2);
  });
});

test('injected faults: status, dropped connection, and a lost reply answered again without a self-conflict', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const hooks = new ApiClient(s.baseUrl);
  const pullPath = `vaults/pull/${a.vault_id}/-1`;

  assert.equal((await hooks.post('test/faults', { path: 'vaults/pull/', status: 503, body: { message: 'maintenance' } })).status, 200);
  const injected = await a.api.get(pullPath);
  assert.equal(injected.status, 503);
  assert.deepEqual(injected.json, { message: 'maintenance' });
  assert.equal((await a.api.get(pullPath)).status, 200, 'a fault applies once by default');

  await hooks.post('test/faults', { path: 'vaults/pull/', drop: 'before' });
  await assert.rejects(a.api.get(pullPath));
  assert.equal((await a.api.get(pullPath)).status, 200);

  // The push is applied but its reply is lost; the client sends the same batch again.
  const ops = [upsert(crypto.randomUUID(), -1, [1])];
  await hooks.post('test/faults', { path: 'vaults/push', method: 'POST', drop: 'after' });
  await assert.rejects(a.api.post('vaults/push', { vault_id: a.vault_id, ops }));
  const again = await a.api.post('vaults/push', { vault_id: a.vault_id, ops });
  assert.equal(again.status, 200, again.text);
  assert.equal(again.json.applied[0].version, 1, 'the version it already got');
  assert.equal((await hooks.get(`test/vaults/${a.vault_id}`)).json.latest_version, 1);

  await hooks.post('test/faults', { path: 'vaults/ack', always: true, status: 401 });
  assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 1 })).status, 401);
  assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 1 })).status, 401);
  await fetch(new URL('test/faults', s.baseUrl), { method: 'DELETE' });
  assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 1 })).status, 200);

  // A raw body goes out byte for byte, repeated members and all.
  const raw = '{"code":"x","code":"y"}';
  assert.equal((await hooks.post('test/faults', { path: 'vaults/pull/', status: 409, raw_body: raw })).status, 200);
  const rawReply = await a.api.get(pullPath);
  assert.equal(rawReply.status, 409);
  assert.equal(rawReply.text, raw);

  const bad = await hooks.post('test/faults', { path: '/vaults/push', status: 500 });
  assert.equal(bad.status, 400);
  assert.equal((await hooks.post('test/faults', { path: 'vaults/push', raw_body: '{}' })).status, 400);
  assert.equal((await hooks.post('test/faults', { path: 'vaults/push', status: 409, raw_body: '{}', body: {} })).status, 400);
});

test('vaults, devices and tokens survive a restart', async () => {
  const dir = makeTempDir();
  const first = await startServer({ testMode: true, dataDir: dir });
  const a = await testAccount(first.baseUrl);
  const item = crypto.randomUUID();
  await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, -1, [4, 2])] });
  // Acknowledgements are written lazily, but a clean shutdown still writes them.
  assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 1 })).status, 200);
  await first.close();

  const second = await startServer({ testMode: true, dataDir: dir });
  try {
    const api = new ApiClient(second.baseUrl, a.api.device);
    const pull = await api.get(`vaults/pull/${a.vault_id}/-1`);
    assert.equal(pull.status, 200, pull.text);
    assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob, i.version]), [[item, [4, 2], 1]]);
    const state = await new ApiClient(second.baseUrl).get(`test/vaults/${a.vault_id}`);
    assert.equal(state.json.acks[a.device_id].version, 1);
  } finally {
    await second.close();
    require('node:fs').rmSync(dir, { recursive: true, force: true });
  }
});

// The one-statement push (PostgreSQL) reads items in the snapshot its statement started with, and locks the vault's
// row as it is when the lock is granted. A push that another writer's transaction holds back at that lock read items
// the other then changed: the statement must see that its reads are stale and leave the push to the full
// transaction, which reads after the lock. The other writer here is a transaction held open on a connection of the
// test's own; the push is let through only once PostgreSQL shows it waiting for the vault's lock.
test('a push held at the vault lock by a writer that changes what it read is decided again on fresh reads', { skip: !process.env.QUORVANE_TEST_POSTGRES_SOCKET && 'the one-statement push is PostgreSQL\'s' }, async (t) => {
  const { Client } = require('pg');
  const { databaseFor } = require('../test_support/harness');
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const url = await databaseFor(s.dataDir);
  const writer = new Client({ connectionString: url });
  const watcher = new Client({ connectionString: url });
  await writer.connect();
  await watcher.connect();
  t.after(() => Promise.all([writer.end(), watcher.end()]));

  const cases = [
    // The other writer changed the pushed item: its stale version matched the push's base, the fresh one does not.
    { name: 'the pushed item changed meanwhile', otherChangesPushedItem: true, status: 409 },
    // The other writer changed another item: the push applies, numbered after the other's change.
    { name: 'another item changed meanwhile', otherChangesPushedItem: false, status: 200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const a = await testAccount(s.baseUrl);
      const pushed = crypto.randomUUID();
      const other = crypto.randomUUID();
      const first = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(pushed, -1, [1]), upsert(other, -1, [2])] });
      assert.equal(first.status, 200, first.text);

      // Another device's push, committed only while ours waits for the lock.
      const changed = c.otherChangesPushedItem ? pushed : other;
      await writer.query('BEGIN');
      await writer.query('SELECT latest_version FROM vaults WHERE id = $1 FOR UPDATE', [a.vault_id]);
      await writer.query("UPDATE items SET blob = '\\x0909'::bytea, version = 3 WHERE vault_id = $1 AND id = $2", [a.vault_id, changed]);
      await writer.query('INSERT INTO applied_ops (vault_id, op_id, item_id, version) VALUES ($1, $2, $3, 3)', [a.vault_id, crypto.randomUUID(), changed]);
      await writer.query('UPDATE vaults SET latest_version = 3 WHERE id = $1', [a.vault_id]);

      const op = upsert(pushed, 1, [5, 5]);
      const answer = a.api.post('vaults/push', { vault_id: a.vault_id, ops: [op] });
      for (;;) {
        const { rows } = await watcher.query(
          "SELECT COUNT(*)::int AS n FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE '%INSERT INTO nonces%'",
        );
        if (rows[0].n === 1) break;
      }
      await writer.query('COMMIT');
      const res = await answer;
      assert.equal(res.status, c.status, res.text);

      const items = (await watcher.query('SELECT id, blob, version::int AS version FROM items WHERE vault_id = $1 ORDER BY version', [a.vault_id])).rows;
      const vault = (await watcher.query('SELECT latest_version::int AS latest_version FROM vaults WHERE id = $1', [a.vault_id])).rows[0];
      const logged = (await watcher.query('SELECT version::int AS version FROM applied_ops WHERE vault_id = $1 AND op_id = $2', [a.vault_id, op.Upsert.id])).rows;
      const itemsAt = (list) => list.map(([id, blob, version]) => ({ id, blob: Buffer.from(blob), version }));
      if (c.status === 409) {
        // Refused whole: the other writer's copy stands, and nothing of the push was written.
        assert.equal(res.json.code, 'vault_sync_conflict');
        assert.deepEqual(items, itemsAt([[other, [2], 2], [pushed, [9, 9], 3]]));
        assert.equal(vault.latest_version, 3);
        assert.deepEqual(logged, []);
      } else {
        assert.deepEqual(res.json.applied, [{ op_id: op.Upsert.id, item_id: pushed, version: 4 }]);
        assert.deepEqual(items, itemsAt([[other, [9, 9], 3], [pushed, [5, 5], 4]]));
        assert.equal(vault.latest_version, 4);
        assert.deepEqual(logged, [{ version: 4 }]);
      }
    });
  }
});
