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
