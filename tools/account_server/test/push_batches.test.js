'use strict';
// PostgreSQL writes pushes that come while push statements are under way together, in one statement: each push is
// still answered for itself (its own error, its own versions), pushes on one vault keep their order, and a push
// whose values the database refuses fails alone.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer, databaseFor, storageName } = require('../test_support/harness');
const { testAccount } = require('../test_support/client');
const { StorageError } = require('../lib/storage/errors');
const { PUSH_STATEMENTS_IN_FLIGHT } = require('../lib/storage');

const skip = storageName !== 'postgresql' && 'pushes are written together on PostgreSQL';

const upsert = (itemId, baseVersion, blob) => ({
  kind: 'Upsert',
  id: crypto.randomUUID(),
  item_id: itemId,
  base_version: baseVersion,
  blob: Buffer.from(blob),
  conflict: (item) => Object.assign(new Error('conflict'), { status: 409, item }),
});

test('pushes queued behind push statements under way are written together, each answered for itself', { skip }, async (t) => {
  const { Client } = require('pg');
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const url = await databaseFor(s.dataDir);
  const holder = new Client({ connectionString: url });
  const watcher = new Client({ connectionString: url });
  await holder.connect();
  await watcher.connect();
  t.after(() => Promise.all([holder.end(), watcher.end()]));
  const storage = s.storage;
  const accounts = [];
  for (let i = 0; i < 6 + PUSH_STATEMENTS_IN_FLIGHT; i++) accounts.push(await testAccount(s.baseUrl));
  const [c, d, e, f, g, b, ...blocked] = accounts;

  // The statements this storage runs for pushes, by the vaults each wrote together.
  const statements = [];
  const query = storage.driver.query.bind(storage.driver);
  storage.driver.query = (sql, params) => {
    if (/^\s*WITH p AS MATERIALIZED/.test(sql)) statements.push(params[3]);
    return query(sql, params);
  };
  let nonces = 0;
  const push = (account, ops, nonce = { deviceId: account.device_id, nonce: `n${++nonces}`, timestamp: Date.now() }) =>
    storage.push({ vaultId: account.vault_id, accountId: account.user_id, ops, now: new Date().toISOString(), nonce }).then(
      (value) => ({ value }),
      (error) => ({ error }),
    );

  // A seed item of D's, for a push based on a version it no longer has.
  const seeded = crypto.randomUUID();
  assert.ok((await push(d, [upsert(seeded, -1, [1])])).value.changed);
  statements.length = 0;

  // Every statement a process may have under way is held at the lock of a vault; what comes meanwhile waits, then
  // goes in one statement.
  await holder.query('BEGIN');
  await holder.query('SELECT id FROM vaults WHERE id = ANY ($1) FOR UPDATE', [blocked.map((x) => x.vault_id)]);
  const held = blocked.map((x) => push(x, [upsert(crypto.randomUUID(), -1, [1])]));
  for (;;) {
    const { rows } = await watcher.query(
      "SELECT COUNT(*)::int AS n FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE '%WITH p AS MATERIALIZED%'",
    );
    if (rows[0].n === blocked.length) break;
  }
  const first = crypto.randomUUID();
  const second = crypto.randomUUID();
  const cFirstNonce = { deviceId: c.device_id, nonce: 'shared', timestamp: Date.now() };
  const queued = {
    b: push(b, [upsert(crypto.randomUUID(), -1, [2])]),
    cFirst: push(c, [upsert(first, -1, [3]), upsert(crypto.randomUUID(), -1, [4])], cFirstNonce),
    // The same vault again: after the first, numbered after it.
    cSecond: push(c, [upsert(second, -1, [5])]),
    // Based on a version the item does not have: 409, the others unharmed.
    dStale: push(d, [upsert(seeded, 7, [6])]),
    // Another account's vault: 404.
    eForeign: push({ ...e, user_id: f.user_id }, [upsert(crypto.randomUUID(), -1, [7])]),
    // A nonce the database cannot store: the statement fails as a whole, and is run again without it.
    fBroken: push(f, [upsert(crypto.randomUUID(), -1, [8])], { deviceId: f.device_id, nonce: 'big', timestamp: 1e30 }),
    // C's device sending C's first nonce again, for G's vault (so that only the nonce ties it to the first): 401.
    replay: push({ ...g, device_id: c.device_id }, [upsert(crypto.randomUUID(), -1, [9])], cFirstNonce),
    e: push(e, [upsert(crypto.randomUUID(), -1, [10])]),
  };
  await holder.query('ROLLBACK');
  const results = {};
  for (const [name, p] of Object.entries(queued)) results[name] = await p;
  for (const p of held) assert.ok((await p).value.changed);

  // The queued pushes on distinct vaults with distinct nonces went in one statement; C's second push went later.
  const together = statements[blocked.length];
  assert.deepEqual(statements.slice(0, blocked.length).map((vaults) => vaults.length), blocked.map(() => 1));
  assert.deepEqual(together, [b.vault_id, c.vault_id, d.vault_id, e.vault_id, f.vault_id]);
  assert.ok(statements.slice(blocked.length + 1).some((vaults) => vaults.includes(c.vault_id)));

  assert.deepEqual(results.cFirst.value.applied.map((x) => x.version), [1, 2]);
  assert.deepEqual(results.cSecond.value.applied.map((x) => [x.item_id, x.version]), [[second, 3]]);
  assert.equal(results.dStale.error.status, 409);
  assert.equal(results.eForeign.error.status, 404);
  assert.ok(results.fBroken.error instanceof StorageError, String(results.fBroken.error));
  assert.equal(results.replay.error.code, 'replayed_device_signature');
  assert.deepEqual(results.e.value.applied.map((x) => x.version), [1]);
  assert.deepEqual(results.b.value.applied.map((x) => x.version), [1]);

  // What the database holds: the applied pushes' items at their versions, nothing of the refused ones.
  const versions = async (account) =>
    (await watcher.query('SELECT id, version::int AS v FROM items WHERE vault_id = $1 ORDER BY version', [account.vault_id])).rows.map((r) => [r.id, r.v]);
  const latest = async (account) => (await watcher.query('SELECT latest_version::int AS v FROM vaults WHERE id = $1', [account.vault_id])).rows[0].v;
  assert.deepEqual((await versions(c)).filter(([id]) => id === first || id === second), [[first, 1], [second, 3]]);
  assert.equal(await latest(c), 3);
  assert.deepEqual(await versions(d), [[seeded, 1]]);
  assert.equal(await latest(d), 1);
  assert.equal((await versions(e)).length, 1);
  assert.deepEqual(await versions(f), []);
  assert.deepEqual(await versions(g), []);
  const spent = await watcher.query('SELECT device_id FROM nonces WHERE nonce = $1', ['big']);
  assert.equal(spent.rows.length, 0);
});
