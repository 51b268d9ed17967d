'use strict';
// The event stream: every stream of the account hears "vault_changed" and "profile", the originating device's
// included; bad credentials are refused before the stream opens; revocation and a server-side end close it.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice } = require('../test_support/client');
const { openStream } = require('../test_support/events');

async function streamCount(baseUrl, accountId) {
  return (await new ApiClient(baseUrl).get(`test/accounts/${accountId}`)).json.event_streams;
}

test('event stream', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl, { username: 'hank' });
  const b = await testDevice(s.baseUrl, a.user_id);
  const other = await testAccount(s.baseUrl);

  await t.test('opens with 200 and the event-stream type', async () => {
    const st = await openStream(s.baseUrl, a);
    assert.equal(st.res.statusCode, 200);
    assert.match(st.res.headers['content-type'], /^text\/event-stream/);
    st.close();
  });

  await t.test('a push reaches every stream of the account, the pushing device included, and no other account', async () => {
    const sa = await openStream(s.baseUrl, a);
    const sb = await openStream(s.baseUrl, b);
    const so = await openStream(s.baseUrl, other);
    const op = { Upsert: { id: crypto.randomUUID(), item_id: crypto.randomUUID(), base_version: -1, payload: { blob: [1] } } };
    const res = await b.api.post('vaults/push', { vault_id: a.vault_id, ops: [op] });
    assert.equal(res.status, 200);
    const expected = { event: 'vault_changed', data: { vault_id: a.vault_id, latest_version: 1, origin_device_id: b.device_id } };
    await sa.until((x) => x.events.length >= 1);
    await sb.until((x) => x.events.length >= 1);
    assert.deepEqual(sa.events, [expected]);
    assert.deepEqual(sb.events, [expected]);

    // A profile change goes out as a "profile" event; the other account's stream heard nothing of either.
    const profile = await new ApiClient(s.baseUrl).post(`test/accounts/${a.user_id}/profile`, {
      username: 'henry',
      avatar_color: '#000000',
      avatar_url: 'https://example.test/a.png',
    });
    assert.equal(profile.status, 200);
    await sa.until((x) => x.events.length >= 2);
    assert.deepEqual(sa.events[1], {
      event: 'profile',
      data: { username: 'henry', avatar_color: '#000000', avatar_url: 'https://example.test/a.png' },
    });
    const cleared = await new ApiClient(s.baseUrl).post(`test/accounts/${a.user_id}/profile`, { avatar_url: null });
    assert.equal(cleared.json.avatar_url, null);
    await sa.until((x) => x.events.length >= 3);
    assert.equal(sa.events[2].data.avatar_url, null);
    // Pull replies carry the new profile too.
    assert.equal((await a.api.get(`vaults/pull/${a.vault_id}/-1`)).json.profile.username, 'henry');
    // A push of the other account proves its stream works and only now receives something.
    await other.api.post('vaults/push', { vault_id: other.vault_id, ops: [{ ...op, Upsert: { ...op.Upsert, id: crypto.randomUUID() } }] });
    await so.until((x) => x.events.length >= 1);
    assert.equal(so.events.length, 1);
    assert.equal(so.events[0].data.vault_id, other.vault_id);
    [sa, sb, so].forEach((x) => x.close());
  });

  await t.test('bad credentials are refused with 401 before the stream opens; a revoked device with 403', async () => {
    const stale = await openStream(s.baseUrl, a, { timestamp: '1' });
    assert.equal(stale.res.statusCode, 401);
    const revoked = await testDevice(s.baseUrl, a.user_id);
    await new ApiClient(s.baseUrl).post(`test/devices/${revoked.device_id}/revoke`);
    const refused = await openStream(s.baseUrl, revoked);
    assert.equal(refused.res.statusCode, 403);
  });

  await t.test('revoking a device ends its open stream', async () => {
    const c = await testDevice(s.baseUrl, a.user_id);
    const st = await openStream(s.baseUrl, c);
    assert.equal(st.res.statusCode, 200);
    await new ApiClient(s.baseUrl).post(`test/devices/${c.device_id}/revoke`);
    await st.until((x) => x.ended);
    assert.equal(st.ended, true);
  });

  await t.test('the test hook ends streams cleanly; the client can reconnect', async () => {
    const st = await openStream(s.baseUrl, a);
    assert.ok((await streamCount(s.baseUrl, a.user_id)) >= 1);
    const ended = await new ApiClient(s.baseUrl).post('test/events/end', { account_id: a.user_id });
    assert.ok(ended.json.ended >= 1);
    await st.until((x) => x.ended);
    assert.equal(await streamCount(s.baseUrl, a.user_id), 0);
    const again = await openStream(s.baseUrl, a);
    assert.equal(again.res.statusCode, 200);
    again.close();
  });
});
