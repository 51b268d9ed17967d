'use strict';
// Limits against hostile peers, probed on the server as a process: request body sizes and media types, request
// targets that are no URL, pending sign-in states, event streams per device, and what another account's vault id
// gives away.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const { once } = require('node:events');
const { startServerProcess, makeTempDir } = require('../test_support/harness');
const { ApiClient, testAccount, signedHeaders, signIn, signUp, finishSignIn } = require('../test_support/client');
const { SMALL_BODY_LIMIT, PUSH_BODY_LIMIT } = require('../lib/http_util');
const { MAX_STREAMS_PER_DEVICE } = require('../lib/events');

async function serverProcess(t) {
  const dir = makeTempDir();
  const server = await startServerProcess({ dataDir: dir });
  t.after(async () => {
    server.child.kill('SIGTERM');
    await server.exited;
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return server;
}

// A JSON object of exactly `total` bytes, {"pad":[0,0,...,0]} and white space, in chunks of at most 64 KiB.
function* jsonBody(total) {
  const head = Buffer.from('{"pad":[');
  const tail = Buffer.from('0]}');
  const pairs = Math.floor((total - head.length - tail.length) / 2);
  yield head;
  const block = Buffer.from('0,'.repeat(32 * 1024));
  for (let left = pairs * 2; left > 0; left -= block.length) yield block.subarray(0, Math.min(block.length, left));
  yield tail;
  const spaces = total - head.length - tail.length - pairs * 2;
  if (spaces > 0) yield Buffer.alloc(spaces, 0x20);
}

// POSTs a body of `total` bytes (declared with Content-Length unless `chunked`), and stops sending once a reply
// arrives. Resolves to { status, json }.
function sendBody(baseUrl, path, { total, chunked = false, headers = {} }) {
  return new Promise((resolve, reject) => {
    const req = http.request(new URL(path, baseUrl), {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(chunked ? {} : { 'content-length': total }), ...headers },
    });
    let replied = false;
    req.on('response', async (res) => {
      replied = true;
      const chunks = [];
      for await (const c of res) chunks.push(c);
      const text = Buffer.concat(chunks).toString();
      resolve({ status: res.statusCode, json: text ? JSON.parse(text) : undefined });
    });
    req.on('error', (err) => {
      // The server may close the connection under a body it refused; the reply has arrived by then.
      if (!replied) reject(err);
    });
    const body = jsonBody(total);
    const pump = () => {
      for (;;) {
        if (replied) return;
        const next = body.next();
        if (next.done) return req.end();
        if (!req.write(next.value)) return req.once('drain', pump);
      }
    };
    pump();
  });
}

function post(baseUrl, path, { body = {}, headers = {} } = {}) {
  return new ApiClient(baseUrl).request('POST', path, body, { headers });
}

function peakRssBytes(pid) {
  return Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
}

test('bodies past an endpoint limit get 413 before they are read; bodies at the limit are read', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl);
  const token = { authorization: `Bearer ${Buffer.from(a.device_token).toString('hex')}` };
  const cases = [
    { name: 'sign-in start over the limit', path: 'auth/login/start', total: SMALL_BODY_LIMIT + 1, status: 413 },
    { name: 'sign-in start at the limit', path: 'auth/login/start', total: SMALL_BODY_LIMIT, status: 400 },
    { name: 'sign-up start over the limit, sent in chunks', path: 'auth/register/start', total: SMALL_BODY_LIMIT + 1, chunked: true, status: 413 },
    { name: 'TOTP step over the limit', path: 'auth/login/totp', total: SMALL_BODY_LIMIT + 1, status: 413 },
    { name: 'acknowledgement over the limit', path: 'vaults/ack', total: SMALL_BODY_LIMIT + 1, headers: token, status: 413 },
    // The body is read (and its hash then fails the signature check): a push may be larger than the small limit.
    { name: 'push of a device token holder above the small limit', path: 'vaults/push', total: SMALL_BODY_LIMIT * 4, headers: token, status: 401 },
    { name: 'push of a device token holder over the push limit', path: 'vaults/push', total: PUSH_BODY_LIMIT + 1, headers: token, status: 413 },
    { name: 'push without a device token', path: 'vaults/push', total: PUSH_BODY_LIMIT, status: 401 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await sendBody(s.baseUrl, c.path, c);
      assert.equal(res.status, c.status, JSON.stringify(res.json));
      if (c.status === 413) assert.equal(res.json.code, 'payload_too_large');
    });
  }
});

test('four 60 MB bodies to a sign-in start at once leave the server memory as it was', async (t) => {
  const s = await serverProcess(t);
  const before = peakRssBytes(s.child.pid);
  const replies = await Promise.all([
    ...Array.from({ length: 3 }, () => sendBody(s.baseUrl, 'auth/login/start', { total: 60 * 1024 * 1024 })),
    sendBody(s.baseUrl, 'auth/login/start', { total: 60 * 1024 * 1024, chunked: true }),
  ]);
  assert.deepEqual(replies.map((r) => r.status), [413, 413, 413, 413]);
  const grown = peakRssBytes(s.child.pid) - before;
  // Buffering even one of the bodies would add 60 MB; what the runtime's heap and socket buffers add on a loaded
  // machine has reached 20 MB, so the bound sits between the two.
  assert.ok(grown < 48 * 1024 * 1024, `peak memory grew by ${grown} bytes`);
  assert.equal((await fetch(new URL('health', s.baseUrl))).status, 200);
});

test('a body of another media type, or one with no media type, gets 415', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl);
  const cases = [
    { name: 'text to a sign-in start', send: () => post(s.baseUrl, 'auth/login/start', { headers: { 'content-type': 'text/plain' } }), status: 415 },
    { name: 'a form to a sign-up start', send: () => post(s.baseUrl, 'auth/register/start', { body: 'a=b', headers: { 'content-type': 'application/x-www-form-urlencoded' } }), status: 415 },
    { name: 'no media type', send: () => post(s.baseUrl, 'auth/login/start', { headers: { 'content-type': null } }), status: 415 },
    { name: 'a signed push labelled as text', send: () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [] }, { headers: { 'content-type': 'text/plain' } }), status: 415 },
    // JSON with parameters or in capitals is JSON: read, and refused only for what it holds.
    { name: 'JSON with a charset', send: () => post(s.baseUrl, 'auth/login/start', { headers: { 'content-type': 'application/json; charset=utf-8' } }), status: 400 },
    { name: 'JSON in capitals', send: () => post(s.baseUrl, 'auth/login/start', { headers: { 'content-type': 'Application/JSON' } }), status: 400 },
    { name: 'a signed push as JSON', send: () => a.api.post('vaults/push', { vault_id: a.vault_id, ops: [] }), status: 200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await c.send();
      assert.equal(res.status, c.status, res.text);
      if (c.status === 415) assert.equal(res.json.code, 'unsupported_media_type');
    });
  }
});

test('a request target that is no URL gets 400 with a readable error, and no stack trace anywhere', async (t) => {
  const s = await serverProcess(t);
  for (const target of ['http://[::1/health', 'http://[::1]:x/health']) {
    await t.test(target, async () => {
      const socket = net.connect(s.port, '127.0.0.1');
      await once(socket, 'connect');
      socket.end(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
      const chunks = [];
      for await (const c of socket) chunks.push(c);
      const reply = Buffer.concat(chunks).toString();
      assert.match(reply, /^HTTP\/1\.1 400 /);
      const body = JSON.parse(reply.slice(reply.indexOf('\r\n\r\n') + 4));
      assert.equal(body.code, 'invalid_request_target');
      assert.doesNotMatch(reply, /\bat \S+ \(/);
    });
  }
  assert.doesNotMatch(s.output().stderr, /TypeError|\bat \S+ \(/);
});

test('pending sign-ins of one client address are bounded: past the bound a start is refused with 429, and none in progress is dropped', async (t) => {
  const s = await serverProcess(t);
  await testAccount(s.baseUrl, { username: 'pat', password: 'correct horse' });
  await testAccount(s.baseUrl, { username: 'sam', password: 'battery staple' });
  assert.equal((await post(s.baseUrl, 'test/config', { body: { max_pending_states: 2 } })).status, 200);
  const first = await signIn(s.baseUrl, { identifier: 'pat', password: 'correct horse' });
  const second = await signIn(s.baseUrl, { identifier: 'sam', password: 'battery staple' });
  const refused = await signIn(s.baseUrl, { identifier: 'nobody', password: 'x' });
  assert.equal(refused.start.status, 429);
  assert.equal(refused.start.json.code, 'too_many_pending');
  assert.equal((await finishSignIn(first)).status, 200);
  assert.equal((await finishSignIn(second)).status, 200);
  // A finished sign-in gives its room back.
  const later = await signIn(s.baseUrl, { identifier: 'pat', password: 'correct horse' });
  assert.equal(later.start.status, 200);
  assert.equal((await finishSignIn(later)).status, 200);
});

test("a flood of sign-in starts for one account pushes out the oldest pending ones, never its owner's next start", async (t) => {
  const s = await serverProcess(t);
  await testAccount(s.baseUrl, { username: 'pat', email: 'pat@example.test', password: 'correct horse' });
  await testAccount(s.baseUrl, { username: 'sam', password: 'battery staple' });
  assert.equal((await post(s.baseUrl, 'test/config', { body: { max_pending_per_identifier: 3 } })).status, 200);
  const early = await signIn(s.baseUrl, { identifier: 'pat', password: 'correct horse' });
  assert.equal(early.start.status, 200);
  // The flood names the account by username and by e-mail address, in any case: one bound for all of them.
  const floodNames = ['pat', 'PAT@example.test', ' Pat ', 'pat', 'pat@example.test', 'pat'];
  const statuses = [];
  for (const identifier of floodNames) statuses.push((await signIn(s.baseUrl, { identifier, password: 'guess' })).start.status);
  assert.deepEqual(statuses, [200, 200, 200, 200, 200, 200]);
  const evicted = await finishSignIn(early);
  assert.equal(evicted.status, 400, 'the oldest pending sign-in made room');
  assert.equal(evicted.json.code, 'invalid_state');
  const owner = await signIn(s.baseUrl, { identifier: 'pat', password: 'correct horse' });
  assert.equal(owner.start.status, 200);
  assert.equal((await finishSignIn(owner)).status, 200, "the owner's new start finishes in the middle of the flood");
  // Another account's sign-in started before the flood is untouched by it.
  const other = await signIn(s.baseUrl, { identifier: 'sam', password: 'battery staple' });
  for (let i = 0; i < 4; i++) await signIn(s.baseUrl, { identifier: 'ghost', password: 'x' });
  assert.equal((await finishSignIn(other)).status, 200);
});

test('sign-up starts are bounded per e-mail address: a new start pushes out the oldest', async (t) => {
  const s = await serverProcess(t);
  assert.equal((await post(s.baseUrl, 'test/config', { body: { max_pending_per_identifier: 2 } })).status, 200);
  const start = (email) => signUp(s.baseUrl, { username: `u${crypto.randomBytes(3).toString('hex')}`, email, password: 'pw', finish: false });
  const starts = [];
  for (const email of ['ada@example.test', 'ADA@example.test', 'ada@example.test']) starts.push(await start(email));
  assert.deepEqual(starts.map((r) => r.start.status), [200, 200, 200]);
  const finish = (r) =>
    post(s.baseUrl, 'auth/register/finish', {
      body: { registration_state_id: r.start.json.registration_state_id, opaque_registration_upload: Array.from(crypto.randomBytes(192)) },
    });
  assert.equal((await finish(starts[0])).json.code, 'invalid_state');
  assert.equal((await finish(starts[2])).status, 200);
});

test('a device has a bounded number of event streams: one more ends its oldest', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl);
  const open = async () => {
    const headers = signedHeaders({ method: 'GET', target: '/events/stream', body: Buffer.alloc(0), token: a.device_token, privateKey: a.privateKey });
    const req = http.get(new URL('events/stream', s.baseUrl), { headers });
    const [res] = await once(req, 'response');
    assert.equal(res.statusCode, 200);
    res.resume();
    return { res, ended: once(res, 'end'), close: () => req.destroy() };
  };
  const streams = [];
  for (let i = 0; i < MAX_STREAMS_PER_DEVICE + 1; i++) streams.push(await open());
  t.after(() => streams.forEach((st) => st.close()));
  await streams[0].ended;
  const state = await new ApiClient(s.baseUrl).get(`test/accounts/${a.user_id}`);
  assert.equal(state.json.event_streams, MAX_STREAMS_PER_DEVICE);
});

test("another account's vault is answered exactly like a vault that does not exist", async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl);
  const other = await testAccount(s.baseUrl);
  const cases = [
    { name: 'push', send: (vaultId) => a.api.post('vaults/push', { vault_id: vaultId, ops: [] }) },
    { name: 'pull', send: (vaultId) => a.api.get(`vaults/pull/${vaultId}/-1`) },
    { name: 'ack', send: (vaultId) => a.api.post('vaults/ack', { vault_id: vaultId, version: 0 }) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const theirs = await c.send(other.vault_id);
      const none = await c.send(crypto.randomUUID());
      assert.equal(theirs.status, 404);
      assert.equal(theirs.status, none.status);
      assert.deepEqual(theirs.json, none.json);
    });
  }
});
