'use strict';
// Avatar pictures: served byte for byte under /avatars/{name} once a test has put them there; 404 otherwise.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../test_support/harness');
const { ApiClient } = require('../test_support/client');

test('avatars are served as stored, unknown names are 404', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff]);

  assert.equal((await api.post('test/avatars', { name: 'a b.png', png_base64: png.toString('base64') })).status, 200);
  const res = await fetch(`${s.baseUrl}/avatars/a%20b.png`);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), png);

  assert.equal((await api.get('avatars/missing.png')).status, 404);
  // An encoded "/" stays inside the one name: no other path is reached.
  assert.equal((await fetch(`${s.baseUrl}/avatars/..%2Fhealth`)).status, 404);
  assert.equal((await api.post('test/avatars', { name: 'x/y', png_base64: '' })).status, 400);
});
