'use strict';
// Device tokens and request signatures: a request is accepted only with a live token and a signature by that
// device's key over exactly this request, made recently and never seen before.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer } = require('../test_support/harness');
const { ApiClient, testAccount, testDevice, makeDeviceKey, sha256Hex, signedHeaders } = require('../test_support/client');
const { canonicalText } = require('../lib/device_auth');

test('canonical text: eight lines, no trailing line feed, the values verbatim', () => {
  const text = canonicalText('GET', '/vaults/pull/x/-1?a=1', '1700000000', 'n', 'th', sha256Hex(Buffer.alloc(0)));
  assert.equal(
    text,
    'QUORVANE-DEVICE-SIGNATURE-V3\n3\nGET\n/vaults/pull/x/-1?a=1\n1700000000\nn\nth\n' +
      'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855',
  );
  assert.equal(text.split('\n').length, 8);
});

test('signed requests', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const pullPath = `vaults/pull/${a.vault_id}/-1`;

  await t.test('a correctly signed request is accepted, GET and POST', async () => {
    assert.equal((await a.api.get(pullPath)).status, 200);
    assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 0 })).status, 200);
  });

  await t.test('a base URL with a trailing slash still routes, the signature covering the target as sent', async () => {
    const api = new ApiClient(s.baseUrl, a.api.device);
    api.baseUrl = s.baseUrl; // ends in "/": the target becomes "//vaults/pull/..."
    assert.equal((await api.get(pullPath)).status, 200);
  });

  const otherKey = makeDeviceKey();
  const cases = [
    { name: 'no Authorization header', headers: { authorization: null }, code: 'missing_device_token' },
    { name: 'not a bearer token', override: { authorization: 'Basic abc' }, code: 'invalid_device_token' },
    { name: 'unknown token', override: { authorization: `Bearer ${'ab'.repeat(32)}` }, code: 'invalid_device_token' },
    { name: 'no signature headers', headers: { 'x-quorvane-device-signature': null }, code: 'missing_device_signature' },
    // Well outside the 300 s window: the server reads its clock a moment later, possibly in the next second.
    { name: 'timestamp too old', override: { timestamp: String(Math.floor(Date.now() / 1000) - 330) }, code: 'stale_device_signature' },
    { name: 'timestamp in the future', override: { timestamp: String(Math.floor(Date.now() / 1000) + 330) }, code: 'stale_device_signature' },
    { name: 'timestamp in milliseconds', override: { timestamp: String(Date.now()) }, code: 'stale_device_signature' },
    { name: 'nonce not a UUID', override: { nonce: 'not-a-uuid' }, code: 'invalid_device_signature' },
    { name: 'signed for another path', override: { signedTarget: `/vaults/pull/${a.vault_id}/5` }, code: 'invalid_device_signature' },
    { name: 'signed for another method', override: { signedMethod: 'POST' }, code: 'invalid_device_signature' },
    { name: 'signed by another key', override: { signingKey: otherKey.privateKey }, code: 'invalid_device_signature' },
    { name: 'signature not base64 DER', override: { signature: 'AAAA' }, code: 'invalid_device_signature' },
    { name: 'body hash header does not match the body', override: { bodyHash: sha256Hex('other') }, code: 'body_hash_mismatch' },
    { name: 'signed over another body hash', override: { signedBodyHash: sha256Hex('other') }, code: 'invalid_device_signature' },
  ];
  for (const c of cases) {
    await t.test(`401 for ${c.name}`, async () => {
      const res = await a.api.get(pullPath, { override: c.override, headers: c.headers });
      assert.equal(res.status, 401, res.text);
      assert.equal(res.json.code, c.code);
      assert.equal(typeof res.json.message, 'string');
    });
  }

  await t.test('a POST whose body was changed after signing is refused', async () => {
    const signedBody = Buffer.from(JSON.stringify({ vault_id: a.vault_id, version: 0 }));
    const headers = signedHeaders({
      method: 'POST',
      target: '/vaults/ack',
      body: signedBody,
      token: a.device_token,
      privateKey: a.privateKey,
    });
    const res = await fetch(new URL('vaults/ack', s.baseUrl), {
      method: 'POST',
      headers: { ...headers, 'content-type': 'application/json' },
      body: JSON.stringify({ vault_id: a.vault_id, version: 1 }),
    });
    assert.equal(res.status, 401);
    assert.equal((await res.json()).code, 'body_hash_mismatch');
  });

  await t.test('a replayed request (same nonce) is refused, a fresh nonce is accepted', async () => {
    const nonce = crypto.randomUUID();
    const timestamp = String(Math.floor(Date.now() / 1000));
    assert.equal((await a.api.get(pullPath, { override: { nonce, timestamp } })).status, 200);
    const replay = await a.api.get(pullPath, { override: { nonce, timestamp } });
    assert.equal(replay.status, 401);
    assert.equal(replay.json.code, 'replayed_device_signature');
    assert.equal((await a.api.get(pullPath)).status, 200);
  });

  await t.test('a request that fails verification does not spend its nonce', async () => {
    const nonce = crypto.randomUUID();
    assert.equal((await a.api.get(pullPath, { override: { nonce, signingKey: otherKey.privateKey } })).status, 401);
    assert.equal((await a.api.get(pullPath, { override: { nonce } })).status, 200);
  });

  await t.test('another device of the same account signs with its own key and token', async () => {
    const second = await testDevice(s.baseUrl, a.user_id);
    assert.equal((await second.api.get(pullPath)).status, 200);
    // Its token with the first device's key does not verify.
    const mixed = new ApiClient(s.baseUrl, { token: second.device_token, privateKey: a.privateKey });
    assert.equal((await mixed.get(pullPath)).status, 401);
  });

  await t.test('an expired device gets 401, a revoked one 403', async () => {
    const expiring = await testDevice(s.baseUrl, a.user_id);
    const revoked = await testDevice(s.baseUrl, a.user_id);
    const hooks = new ApiClient(s.baseUrl);
    assert.equal((await hooks.post(`test/devices/${expiring.device_id}/expire`)).status, 200);
    assert.equal((await hooks.post(`test/devices/${revoked.device_id}/revoke`)).status, 200);
    const expiredRes = await expiring.api.get(pullPath);
    assert.equal(expiredRes.status, 401);
    assert.equal(expiredRes.json.code, 'device_token_expired');
    const revokedRes = await revoked.api.get(pullPath);
    assert.equal(revokedRes.status, 403);
    assert.equal(revokedRes.json.code, 'device_revoked');
    assert.equal((await a.api.get(pullPath)).status, 200, 'other devices are unaffected');
  });

  await t.test('another client protocol is refused with a readable error', async () => {
    const res = await a.api.get(pullPath, { headers: { 'x-quorvane-client-protocol': '2' } });
    assert.equal(res.status, 400);
    assert.equal(res.json.code, 'unsupported_client_protocol');
  });
});

test('device token refresh: a new 32-byte token that works at once; the old one ends after a grace period', async (t) => {
  let now = Date.now();
  const s = await startServer({ testMode: true, now: () => now });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const pullPath = `vaults/pull/${a.vault_id}/-1`;

  const res = await a.api.post('auth/device/refresh', {});
  assert.equal(res.status, 200, res.text);
  assert.equal(res.json.device_token.length, 32);
  assert.ok(res.json.device_token.every((b) => Number.isInteger(b) && b >= 0 && b <= 255));
  assert.notDeepEqual(res.json.device_token, a.device_token);
  assert.match(res.json.expires_at, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/);
  assert.ok(Date.parse(res.json.expires_at) > now);

  const renewed = a.api.withToken(res.json.device_token);
  assert.equal((await renewed.get(pullPath)).status, 200);
  assert.equal((await a.api.get(pullPath)).status, 200, 'the old token still works during the grace period');

  now += 61 * 1000;
  const stale = await a.api.get(pullPath, { override: { timestamp: String(Math.floor(now / 1000)) } });
  assert.equal(stale.status, 401);
  assert.equal(stale.json.code, 'device_token_expired');
  assert.equal((await renewed.get(pullPath, { override: { timestamp: String(Math.floor(now / 1000)) } })).status, 200);

  const unsigned = await new ApiClient(s.baseUrl).post('auth/device/refresh', {});
  assert.equal(unsigned.status, 401);
});

test('the request log of test mode shows the client headers and the verified device, never secret values', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const a = await testAccount(s.baseUrl);
  const hooks = new ApiClient(s.baseUrl);
  await fetch(new URL('test/requests', s.baseUrl), { method: 'DELETE' });

  await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 0 });
  await hooks.get('auth/params');
  await a.api.get(`vaults/pull/${a.vault_id}/-1`, { override: { signingKey: makeDeviceKey().privateKey } });

  const log = (await hooks.get('test/requests')).json.requests;
  assert.deepEqual(log, [
    {
      method: 'POST',
      target: '/vaults/ack',
      status: 200,
      content_type: 'application/json',
      client: 'desktop',
      client_version: '0.1.1',
      client_protocol: '3',
      has_authorization: true,
      has_device_signature: true,
      device_id: a.device_id,
    },
    {
      method: 'GET',
      target: '/auth/params',
      status: 200,
      content_type: null,
      client: 'desktop',
      client_version: '0.1.1',
      client_protocol: '3',
      has_authorization: false,
      has_device_signature: false,
      device_id: null,
    },
    {
      method: 'GET',
      target: `/vaults/pull/${a.vault_id}/-1`,
      status: 401,
      content_type: null,
      client: 'desktop',
      client_version: '0.1.1',
      client_protocol: '3',
      has_authorization: true,
      has_device_signature: true,
      device_id: null,
    },
  ]);
});
