'use strict';
// Several instances on one PostgreSQL database: whatever one instance stored or started, another answers for; a push
// on one reaches the event streams held by the other.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { startServerProcess, makeTempDir, databaseFor, storageName } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice, signIn, finishSignIn } = require('../test_support/client');
const { openStream } = require('../test_support/events');

const skip = storageName !== 'postgresql' && 'several instances share a PostgreSQL database (the PostgreSQL run)';

async function twoInstances(t) {
  const dirs = [makeTempDir(), makeTempDir()];
  const database = await databaseFor(dirs[0]);
  const instances = [];
  for (const dir of dirs) instances.push(await startServerProcess({ dataDir: dir, database }));
  t.after(async () => {
    for (const s of instances) {
      s.child.kill('SIGTERM');
      await s.exited;
    }
    for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
  });
  return instances;
}

const upsert = (itemId, blob) => ({ Upsert: { id: crypto.randomUUID(), item_id: itemId, base_version: -1, payload: { blob } } });

test('two instances: a push on one reaches the event stream and the pull of a device on the other', { skip }, async (t) => {
  const [one, two] = await twoInstances(t);
  const a = await testAccount(one.baseUrl);
  const other = await testDevice(two.baseUrl, a.user_id);
  const stream = await openStream(two.baseUrl, other);
  t.after(() => stream.close());
  assert.equal(stream.res.statusCode, 200);
  const item = crypto.randomUUID();
  const pushed = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(item, [7, 8, 9])] });
  assert.equal(pushed.status, 200, pushed.text);
  await stream.until((s) => s.events.some((e) => e.event === 'vault_changed'));
  assert.deepEqual(stream.events.find((e) => e.event === 'vault_changed').data, {
    vault_id: a.vault_id,
    latest_version: 1,
    origin_device_id: a.device_id,
  });
  const pull = await other.api.get(`vaults/pull/${a.vault_id}/-1`);
  assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob]), [[item, [7, 8, 9]]]);
  // A profile change published on the first instance arrives too.
  await new ApiClient(one.baseUrl).post(`test/accounts/${a.user_id}/profile`, { username: 'renamed' });
  await stream.until((s) => s.events.some((e) => e.event === 'profile'));
});

test('two instances: a sign-in started on one finishes on the other, and a nonce spent on one is refused by the other', { skip }, async (t) => {
  const [one, two] = await twoInstances(t);
  const a = await testAccount(one.baseUrl, { username: 'roaming', password: 'pw one' });
  const started = await signIn(one.baseUrl, { identifier: 'roaming', password: 'pw one' });
  assert.equal(started.start.status, 200);
  started.api = new ApiClient(two.baseUrl);
  const finished = await finishSignIn(started);
  assert.equal(finished.status, 200, finished.text);
  assert.equal(finished.json.user_id, a.user_id);

  const override = { nonce: crypto.randomUUID() };
  assert.equal((await a.api.get(`vaults/pull/${a.vault_id}/-1`, { override })).status, 200);
  const elsewhere = new ApiClient(two.baseUrl, a.api.device);
  const replay = await elsewhere.get(`vaults/pull/${a.vault_id}/-1`, { override });
  assert.equal(replay.json.code, 'replayed_device_signature');
});

test('two instances: a revoked device loses its event stream on the other instance', { skip }, async (t) => {
  const [one, two] = await twoInstances(t);
  const a = await testAccount(one.baseUrl);
  const stream = await openStream(two.baseUrl, a);
  t.after(() => stream.close());
  assert.equal((await new ApiClient(one.baseUrl).post(`test/devices/${a.device_id}/revoke`)).status, 200);
  await stream.until((s) => s.ended);
});

test('two instances: the events of many pushes at once all reach the other instance, packed in few notifications', { skip }, async (t) => {
  const [one, two] = await twoInstances(t);
  const a = await testAccount(one.baseUrl);
  const other = await testDevice(two.baseUrl, a.user_id);
  const stream = await openStream(two.baseUrl, other);
  t.after(() => stream.close());
  const pushes = 40;
  const results = await Promise.all(
    Array.from({ length: pushes }, () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), [1])] })),
  );
  for (const r of results) assert.equal(r.status, 200, r.text);
  const versions = () => stream.events.filter((e) => e.event === 'vault_changed').map((e) => e.data.latest_version);
  await stream.until(() => versions().length === pushes);
  assert.deepEqual(versions().sort((x, y) => x - y), Array.from({ length: pushes }, (_, i) => i + 1));
});

test('two instances: pushes on many vaults at once, written together, each reach their account\'s stream on the other instance', { skip }, async (t) => {
  const [one, two] = await twoInstances(t);
  const accounts = await Promise.all(Array.from({ length: 8 }, () => testAccount(one.baseUrl)));
  const streams = [];
  for (const a of accounts) {
    const stream = await openStream(two.baseUrl, await testDevice(two.baseUrl, a.user_id));
    t.after(() => stream.close());
    streams.push(stream);
  }
  const perVault = 5;
  const results = await Promise.all(
    accounts.flatMap((a) =>
      Array.from({ length: perVault }, () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [upsert(crypto.randomUUID(), [1])] })),
    ),
  );
  for (const r of results) assert.equal(r.status, 200, r.text);
  for (const [i, stream] of streams.entries()) {
    const events = () => stream.events.filter((e) => e.event === 'vault_changed').map((e) => e.data);
    await stream.until(() => events().length === perVault);
    assert.ok(events().every((e) => e.vault_id === accounts[i].vault_id && e.origin_device_id === accounts[i].device_id));
    assert.deepEqual(events().map((e) => e.latest_version).sort((x, y) => x - y), Array.from({ length: perVault }, (_, v) => v + 1));
  }
});

test('event payloads: consecutive events packed in JSON arrays within the notification bound, a larger one alone', () => {
  const { packEvents, NOTIFY_PAYLOAD_BYTES } = require('../lib/storage');
  const event = (n, size) => JSON.stringify({ n, pad: 'x'.repeat(size) });
  const cases = [
    { name: 'none', texts: [], payloads: 0 },
    { name: 'one', texts: [event(0, 10)], payloads: 1 },
    { name: 'many small (59 of 117 bytes a payload)', texts: Array.from({ length: 500 }, (_, n) => event(n, 100)), payloads: 9 },
    { name: 'one larger than the bound, between small ones', texts: [event(0, 10), event(1, NOTIFY_PAYLOAD_BYTES), event(2, 10)], payloads: 3 },
    { name: 'just fitting', texts: [event(0, NOTIFY_PAYLOAD_BYTES - 300), event(1, 250)], payloads: 1 },
  ];
  for (const c of cases) {
    const payloads = packEvents(c.texts);
    assert.equal(payloads.length, c.payloads, c.name);
    const unpacked = payloads.flatMap((p) => JSON.parse(p));
    assert.deepEqual(unpacked, c.texts.map((text) => JSON.parse(text)), c.name);
    for (const p of payloads) if (JSON.parse(p).length > 1) assert.ok(Buffer.byteLength(p) <= NOTIFY_PAYLOAD_BYTES, c.name);
  }
});

test('events published together go in one notification, in their order, and closing sends those still queued', { skip }, async (t) => {
  const { Storage } = require('../lib/storage');
  const dir = makeTempDir();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const database = await databaseFor(dir);
  const listening = await Storage.open({ database });
  t.after(() => listening.close());
  // What arrives before an empty array, sent last as a marker.
  const payloads = [];
  let markerSeen;
  const marker = new Promise((resolve) => (markerSeen = resolve));
  await listening.listen((text) => {
    const value = JSON.parse(text);
    if (Array.isArray(value) && value.length === 0) markerSeen();
    else payloads.push(value);
  });

  // As a push does: published without waiting for it to be sent, the database closed right after.
  const storage = await Storage.open({ database });
  const texts = Array.from({ length: 5 }, (_, n) => JSON.stringify({ instance: 'elsewhere', n }));
  const sent = texts.map((text) => storage.publish(text));
  await storage.close();
  await Promise.all(sent);

  const { Client } = require('pg');
  const waiter = new Client({ connectionString: database });
  await waiter.connect();
  t.after(() => waiter.end());
  // Notifications arrive in the order they were committed: once the marker is here, so is all that came before.
  await waiter.query("SELECT pg_notify('quorvane_events', '[]')");
  await marker;
  assert.deepEqual(payloads, [texts.map((text) => JSON.parse(text))]);
});
