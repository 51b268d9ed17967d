'use strict';
// One instance served by several worker processes (PostgreSQL): every request is answered whichever worker takes
// it, an event pushed through one worker reaches a stream another holds, a worker that dies is started again, and
// SIGTERM lets the requests under way finish before everything exits.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const { once } = require('node:events');
const { startServerProcess, makeTempDir, storageName } = require('../test_support/harness');
const { signUp, signIn, finishSignIn, testAccount, testDevice, signedHeaders } = require('../test_support/client');
const { openStream } = require('../test_support/events');

const skip = storageName !== 'postgresql' && 'several workers serve a PostgreSQL database (the PostgreSQL run)';
const WORKERS = 2;

async function startWorkers(t) {
  const dir = makeTempDir();
  const proc = await startServerProcess({ dataDir: dir, args: ['--workers', String(WORKERS)] });
  t.after(async () => {
    if (proc.child.exitCode === null && proc.child.signalCode === null) {
      proc.child.kill('SIGTERM');
      await proc.exited;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return proc;
}

// One kept-alive connection: every request through it reaches the same worker. `device` signs.
function connection(baseUrl) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const send = async (method, path, value, device) => {
    const body = value === undefined ? Buffer.alloc(0) : Buffer.from(JSON.stringify(value));
    const url = new URL(path, baseUrl);
    const headers = { 'x-quorvane-client-protocol': '3', 'content-length': body.length };
    if (value !== undefined) headers['content-type'] = 'application/json';
    if (device) {
      Object.assign(headers, signedHeaders({ method, target: url.pathname, body, token: device.device_token, privateKey: device.privateKey }));
    }
    const req = http.request(url, { method, headers, agent });
    req.end(body);
    const [res] = await once(req, 'response');
    let text = '';
    for await (const chunk of res) text += chunk;
    return { status: res.status ?? res.statusCode, json: text ? JSON.parse(text) : undefined, text };
  };
  return { send, close: () => agent.destroy() };
}

// A new connection served by a worker for which `wanted({ pid, streams })` holds (connections are dealt to the
// workers in turn, so a few tries find it).
async function connectionTo(baseUrl, wanted) {
  for (let tries = 0; tries < 50; tries++) {
    const conn = connection(baseUrl);
    const who = (await conn.send('GET', 'test/process')).json;
    if (wanted(who)) return { ...conn, who };
    conn.close();
  }
  throw new Error('no connection reached the wanted worker');
}

// The server's stderr lines (JSON records) that match `test`, once there are `count` of them.
async function logged(proc, test, count = 1) {
  const matching = () =>
    proc
      .output()
      .stderr.split('\n')
      .filter((l) => l.startsWith('{'))
      .map((l) => JSON.parse(l))
      .filter(test);
  while (matching().length < count) await once(proc.child.stderr, 'data');
  return matching();
}

const upsert = (itemId, blob) => ({ Upsert: { id: crypto.randomUUID(), item_id: itemId, base_version: -1, payload: { blob } } });

test('two workers: sign-up, sign-in, push, pull and events, with an event pushed through one worker reaching a stream held by the other', { skip }, async (t) => {
  const proc = await startWorkers(t);
  const base = proc.baseUrl;
  // Sign-up and sign-in: their start and finish go over new connections, so through either worker.
  const up = await signUp(base, { username: 'wendy', email: 'wendy@example.test', password: 'pw' });
  assert.equal(up.finish.status, 200, up.finish.text);
  const started = await signIn(base, { identifier: 'wendy', password: 'pw' });
  const signedIn = await finishSignIn(started);
  assert.equal(signedIn.status, 200, signedIn.text);
  const vaultId = up.finish.json.vault.id;
  const pusher = { device_token: up.finish.json.device_token, privateKey: up.key.privateKey };
  const watcher = await testDevice(base, up.finish.json.user_id);

  const stream = await openStream(base, watcher);
  t.after(() => stream.close());
  assert.equal(stream.res.statusCode, 200);
  const holder = await connectionTo(base, (w) => w.streams === 1);
  const other = await connectionTo(base, (w) => w.streams === 0);
  t.after(() => [holder, other].forEach((c) => c.close()));
  assert.notEqual(holder.who.pid, other.who.pid);

  const item = crypto.randomUUID();
  const pushed = await other.send('POST', 'vaults/push', { vault_id: vaultId, ops: [upsert(item, [4, 2])] }, pusher);
  assert.equal(pushed.status, 200, pushed.text);
  await stream.until((s) => s.events.some((e) => e.event === 'vault_changed'));
  const event = stream.events.find((e) => e.event === 'vault_changed').data;
  assert.equal(event.vault_id, vaultId);
  assert.equal(event.latest_version, 1);
  assert.notEqual(event.origin_device_id, watcher.device_id);
  // The pull through the worker holding the stream sees what the other committed.
  const pull = await holder.send('GET', `vaults/pull/${vaultId}/-1`, undefined, watcher);
  assert.equal(pull.status, 200, pull.text);
  assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob]), [[item, [4, 2]]]);

  // /metrics adds up the workers: both requests' counts are there, whichever worker answers.
  const metrics = await (await fetch(new URL('metrics', base))).text();
  assert.match(metrics, /^quorvane_workers 2$/m);
  assert.match(metrics, /^quorvane_workers_reporting 2$/m);
  assert.match(metrics, /^quorvane_event_streams 1$/m);
  assert.match(metrics, /^quorvane_requests_total\{route="test\/process",status="200"\} (\d+)$/m);
  const counted = Number(/^quorvane_requests_total\{route="vaults\/push",status="200"\} (\d+)$/m.exec(metrics)[1]);
  assert.equal(counted, 1);
});

test('two workers: a worker that dies is logged and started again; SIGTERM lets a request under way finish and stops every process', { skip }, async (t) => {
  const proc = await startWorkers(t);
  const base = proc.baseUrl;
  const first = await connectionTo(base, () => true);
  first.close();
  process.kill(first.who.pid, 'SIGKILL');
  const [record] = await logged(proc, (r) => r.msg === 'worker exited; restarting');
  assert.equal(record.pid, first.who.pid);
  assert.equal(record.signal, 'SIGKILL');
  await logged(proc, (r) => r.msg === 'worker serving');
  // Both workers answer again, and the dead one is not among them.
  const pids = new Set();
  const account = await testAccount(base);
  while (pids.size < WORKERS) {
    const conn = await connectionTo(base, (w) => !pids.has(w.pid));
    pids.add(conn.who.pid);
    conn.close();
  }
  assert.ok(!pids.has(first.who.pid));

  // A push whose body is half sent when SIGTERM comes is still answered, and applied.
  const body = Buffer.from(JSON.stringify({ vault_id: account.vault_id, ops: [upsert(crypto.randomUUID(), [1])] }));
  const url = new URL('vaults/push', base);
  // With "Expect: 100-continue" the worker answers the headers at once: the request is then under way there.
  const headers = {
    expect: '100-continue',
    'x-quorvane-client-protocol': '3',
    'content-type': 'application/json',
    'content-length': body.length,
    ...signedHeaders({ method: 'POST', target: url.pathname, body, token: account.device_token, privateKey: account.privateKey }),
  };
  const req = http.request(url, { method: 'POST', headers, agent: false });
  req.flushHeaders();
  await once(req, 'continue');
  req.write(body.subarray(0, 10));
  proc.child.kill('SIGTERM');
  await logged(proc, (r) => r.msg === 'stopping: finishing the requests under way' && r.worker !== undefined, WORKERS);
  req.end(body.subarray(10));
  const [res] = await once(req, 'response');
  let text = '';
  for await (const chunk of res) text += chunk;
  assert.equal(res.statusCode, 200, text);
  assert.equal(JSON.parse(text).applied[0].version, 1);
  const { code } = await proc.exited;
  assert.equal(code, 0);
  for (const pid of pids) assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
  await assert.rejects(fetch(new URL('health', base)));
});
