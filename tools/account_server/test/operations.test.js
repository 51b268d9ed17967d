'use strict';
// Running the server for real: the administration commands beside a running instance (registration mode, invites,
// accounts, backup and restore), health and metrics, TLS, trusted proxies, connection bounds, failed sign-ins that
// wait longer each time, a database failure answered as one with nothing half-made, and the Node.js version check.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');
const { once } = require('node:events');
const { spawn, spawnSync } = require('node:child_process');
const { startServer, startServerProcess, makeTempDir, databaseFor, storageName, SERVER_JS } = require('../test_support/harness');
const { ApiClient, testAccount, signUp, signIn, finishSignIn } = require('../test_support/client');

function tempDir(t) {
  const dir = makeTempDir();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function serverProcess(t, { dir = tempDir(t), args = [] } = {}) {
  const s = await startServerProcess({ dataDir: dir, args });
  t.after(async () => {
    s.child.kill('SIGTERM');
    await s.exited;
  });
  return { ...s, dir };
}

// Runs an administration command on the data directory's database. Resolves to { code, stdout, stderr }.
async function admin(dir, ...args) {
  const database = await databaseFor(dir);
  const child = spawn(process.execPath, [SERVER_JS, ...args, '--data-dir', dir, ...(database ? ['--database', database] : [])], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const [code] = await once(child, 'exit');
  return { code, stdout, stderr };
}

test('registration modes: server-info tells the mode, sign-up is refused or takes a single-use invite code', async (t) => {
  const s = await serverProcess(t);
  const api = new ApiClient(s.baseUrl);
  const mode = async () => (await api.get('server-info')).json.registration;
  const up = (username, extra = {}) => signUp(s.baseUrl, { username, email: `${username}@example.test`, password: 'pw', extra });
  assert.equal(await mode(), 'open');

  assert.equal((await admin(s.dir, 'registration', 'closed')).stdout, 'registration closed\n');
  assert.equal(await mode(), 'closed');
  const closed = await up('cleo');
  assert.equal(closed.start.status, 403);
  assert.equal(closed.start.json.code, 'registration_closed');

  assert.equal((await admin(s.dir, 'registration', 'invite')).code, 0);
  assert.equal((await admin(s.dir, 'registration')).stdout, 'invite\n');
  const invite = (await admin(s.dir, 'invite', 'create')).stdout.trim();
  assert.match(invite, /^[A-Z2-9]{4}(-[A-Z2-9]{4}){3}$/);
  const cases = [
    { name: 'no code', extra: {}, code: 'invite_required' },
    { name: 'an empty code', extra: { invite_code: ' ' }, code: 'invite_required' },
    { name: 'a wrong code', extra: { invite_code: 'AAAA-BBBB-CCCC-DDDD' }, code: 'invite_invalid' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await up(`u${crypto.randomBytes(3).toString('hex')}`, c.extra);
      assert.equal(res.start.status, 403);
      assert.equal(res.start.json.code, c.code);
    });
  }
  // The code is taken in any case and without its dashes; it is good for one account.
  const first = await up('ivy', { invite_code: invite.toLowerCase().replace(/-/g, '') });
  assert.equal(first.finish.status, 200, first.finish.text);
  const again = await up('jon', { invite_code: invite });
  assert.equal(again.start.json.code, 'invite_invalid');

  // Two sign-ups started with one code: the one that finishes second is refused, and leaves no account behind.
  const shared = (await admin(s.dir, 'invite', 'create')).stdout.trim();
  const b = await signUp(s.baseUrl, { username: 'lou', email: 'lou@example.test', password: 'pw', extra: { invite_code: shared }, finish: false });
  assert.equal(b.start.status, 200, b.start.text);
  const a = await up('kai', { invite_code: shared });
  assert.equal(a.finish.status, 200);
  const late = await api.post('auth/register/finish', { registration_state_id: b.start.json.registration_state_id, opaque_registration_upload: Array.from(crypto.randomBytes(192)) });
  assert.equal(late.json.code, 'invite_invalid', late.text);
  assert.equal((await up('lou', { invite_code: (await admin(s.dir, 'invite', 'create', '--uses', '2')).stdout.trim() })).finish.status, 200, 'the name is free');
});

test('accounts list, disable and delete beside a running server', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl, { username: 'dora' });
  const b = await testAccount(s.baseUrl, { username: 'eli' });
  const list = await admin(s.dir, 'accounts', 'list', '--json');
  assert.equal(list.code, 0, list.stderr);
  const rows = list.stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(rows.map((r) => [r.username, r.devices, r.disabled]), [['dora', 1, false], ['eli', 1, false]]);

  assert.equal((await admin(s.dir, 'accounts', 'disable', 'dora')).code, 0);
  const refused = await a.api.get(`vaults/pull/${a.vault_id}/-1`);
  assert.equal(refused.status, 403);
  assert.equal(refused.json.code, 'account_disabled');
  assert.equal((await admin(s.dir, 'accounts', 'enable', a.user_id)).code, 0);
  assert.equal((await a.api.get(`vaults/pull/${a.vault_id}/-1`)).status, 200);

  const unconfirmed = await admin(s.dir, 'accounts', 'delete', 'eli@example.test');
  assert.equal(unconfirmed.code, 2);
  assert.match(unconfirmed.stderr, /--yes/);
  assert.equal((await b.api.get(`vaults/pull/${b.vault_id}/-1`)).status, 200);
  assert.equal((await admin(s.dir, 'accounts', 'delete', 'eli@example.test', '--yes')).code, 0);
  assert.equal((await b.api.get(`vaults/pull/${b.vault_id}/-1`)).json.code, 'invalid_device_token');
  assert.equal((await new ApiClient(s.baseUrl).get(`test/accounts/${b.user_id}`)).status, 404);
  const missing = await admin(s.dir, 'accounts', 'disable', 'nobody');
  assert.equal(missing.code, 1);
  assert.match(missing.stderr, /no such account: nobody/);
});

test('a backup restored into an empty database serves the same accounts, vaults and devices', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl, { username: 'fay', password: 'restore me' });
  const item = crypto.randomUUID();
  const push = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [{ Upsert: { id: crypto.randomUUID(), item_id: item, base_version: -1, payload: { blob: [3, 1, 4] } } }] });
  assert.equal(push.status, 200);
  const file = path.join(tempDir(t), 'backup.jsonl');
  const made = await admin(s.dir, 'backup', file);
  assert.equal(made.code, 0, made.stderr);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600, 'the backup holds the server secrets: owner only');
  assert.doesNotMatch(fs.readFileSync(file, 'utf8'), /restore me/);

  const target = tempDir(t);
  const restored = await admin(target, 'restore', file);
  assert.equal(restored.code, 0, restored.stderr);
  assert.equal(restored.stdout, 'restored 1 accounts\n');
  const again = await admin(target, 'restore', file);
  assert.equal(again.code, 1);
  assert.match(again.stderr, /restore into an empty one/);

  const r = await serverProcess(t, { dir: target });
  const pull = await new ApiClient(r.baseUrl, a.api.device).get(`vaults/pull/${a.vault_id}/-1`);
  assert.equal(pull.status, 200, pull.text);
  assert.deepEqual(pull.json.items.map((i) => [i.id, i.blob]), [[item, [3, 1, 4]]]);
  // The OPAQUE setup came along: the password still signs in.
  const signin = await signIn(r.baseUrl, { identifier: 'fay', password: 'restore me' });
  assert.equal((await finishSignIn(signin)).status, 200);
});

test('failed sign-ins make the next attempt wait longer each time, for the account and not for others', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const hooks = new ApiClient(s.baseUrl);
  await testAccount(s.baseUrl, { username: 'gus', password: 'right' });
  await testAccount(s.baseUrl, { username: 'hal', password: 'other' });
  let now = Date.now();
  await hooks.post('test/clock', { now_ms: now });
  const attempt = async (identifier, password) => {
    const signin = await signIn(s.baseUrl, { identifier, password });
    if (signin.start.status !== 200) return signin.start;
    // With a wrong password the client finds no key to finish with: it sends what an attacker would.
    return finishSignIn(signin, signin.result ? undefined : Array.from(crypto.randomBytes(64)));
  };
  const statuses = [];
  for (let i = 0; i < 4; i++) statuses.push((await attempt('gus', 'wrong')).status);
  assert.deepEqual(statuses, [401, 401, 401, 401], 'three are free; the fourth failure sets a wait');
  const waiting = await attempt('gus', 'right');
  assert.equal(waiting.status, 429);
  assert.equal(waiting.json.code, 'too_many_attempts');
  assert.equal(waiting.json.retry_after, 1);
  assert.equal((await attempt('hal', 'other')).status, 200, 'another account signs in meanwhile');

  now += 1000;
  await hooks.post('test/clock', { now_ms: now });
  assert.equal((await attempt('gus', 'wrong')).status, 401);
  const longer = await attempt('gus', 'right');
  assert.equal(longer.json.retry_after, 2, 'each failure doubles the wait');
  now += 2000;
  await hooks.post('test/clock', { now_ms: now });
  assert.equal((await attempt('gus', 'right')).status, 200);
});

test('a database failure is answered 503 and leaves nothing half-made', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const q = (sql) => s.storage.query(sql);
  const failOn = async (table) => {
    if (storageName === 'sqlite') {
      await q(`CREATE TRIGGER refuse_${table} BEFORE INSERT ON ${table} BEGIN SELECT RAISE(ABORT, 'refused by the test'); END`);
    } else {
      await q(`CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql`);
      await q(`CREATE TRIGGER refuse_${table} BEFORE INSERT ON ${table} FOR EACH ROW EXECUTE FUNCTION refuse()`);
    }
    return () => q(`DROP TRIGGER refuse_${table}${storageName === 'sqlite' ? '' : ` ON ${table}`}`);
  };

  await t.test('a push whose last write fails keeps none of its items', async () => {
    const a = await testAccount(s.baseUrl);
    const heal = await failOn('applied_ops');
    const item = crypto.randomUUID();
    const op = { Upsert: { id: crypto.randomUUID(), item_id: item, base_version: -1, payload: { blob: [1] } } };
    const failed = await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [op] });
    assert.equal(failed.status, 503);
    assert.equal(failed.json.code, 'storage_unavailable');
    const vault = (await new ApiClient(s.baseUrl).get(`test/vaults/${a.vault_id}`)).json;
    assert.deepEqual([vault.latest_version, vault.items], [0, []]);
    await heal();
    assert.equal((await a.api.post('vaults/push', { vault_id: a.vault_id, ops: [op] })).json.applied[0].version, 1);
  });

  await t.test('a sign-up whose device cannot be stored leaves its names free', async () => {
    const heal = await failOn('devices');
    const failed = await signUp(s.baseUrl, { username: 'ida', email: 'ida@example.test', password: 'pw' });
    assert.equal(failed.finish.status, 503);
    await heal();
    const again = await signUp(s.baseUrl, { username: 'ida', email: 'ida@example.test', password: 'pw' });
    assert.equal(again.finish.status, 200, again.finish.text);
  });
});

test('health, database health and metrics', async (t) => {
  const s = await serverProcess(t);
  const a = await testAccount(s.baseUrl);
  await a.api.get(`vaults/pull/${a.vault_id}/-1`);
  const api = new ApiClient(s.baseUrl);
  assert.deepEqual((await api.get('health')).json, { status: 'ok' });
  assert.deepEqual((await api.get('healthz')).json, { status: 'ok', database: 'ok' });
  const metrics = await api.get('metrics');
  assert.equal(metrics.status, 200);
  assert.match(metrics.headers.get('content-type'), /^text\/plain; version=0\.0\.4/);
  assert.match(metrics.text, /^quorvane_requests_total\{route="vaults\/pull\/:p\/:p",status="200"\} 1$/m);
  assert.match(metrics.text, /^quorvane_event_streams 0$/m);
  assert.match(metrics.text, /^quorvane_request_duration_seconds_count\{route="vaults\/pull\/:p\/:p"\} 1$/m);
});

test('behind a trusted proxy the forwarded client address counts; from anyone else the header is ignored', async (t) => {
  const cases = [
    { name: 'trusted proxy', args: ['--trusted-proxy', '127.0.0.1'], second: 200, metrics: 403 },
    { name: 'no trusted proxy', args: [], second: 429, metrics: 200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await serverProcess(tt, { args: c.args });
      const api = new ApiClient(s.baseUrl);
      assert.equal((await api.post('test/config', { max_pending_states: 1 })).status, 200);
      const start = async (forwarded) => {
        const signin = await signIn(s.baseUrl, { identifier: `x${forwarded}`, password: 'pw', headers: { 'x-forwarded-for': forwarded } });
        return signin.start.status;
      };
      assert.equal(await start('198.51.100.7'), 200);
      assert.equal(await start('198.51.100.8'), c.second);
      // Metrics go to loopback clients only: a forwarded outside client is not one.
      assert.equal((await api.get('metrics', { headers: { 'x-forwarded-for': '198.51.100.9' } })).status, c.metrics);
    });
  }
});

test('connections past the bound for one address are closed; the ones before it are served', async (t) => {
  const s = await serverProcess(t, { args: ['--max-connections-per-address', '3'] });
  const sockets = [];
  t.after(() => sockets.forEach((sock) => sock.destroy()));
  for (let i = 0; i < 3; i++) {
    const sock = net.connect(s.port, '127.0.0.1');
    await once(sock, 'connect');
    sockets.push(sock);
  }
  const extra = net.connect(s.port, '127.0.0.1');
  sockets.push(extra);
  // Closed by the server, with a reset when the request was already on its way.
  const closed = new Promise((resolve) => extra.on('close', resolve));
  extra.on('error', () => {});
  extra.write('GET /health HTTP/1.1\r\nHost: x\r\n\r\n');
  await closed;
  sockets[0].write('GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
  const chunks = [];
  for await (const c of sockets[0]) chunks.push(c);
  assert.match(Buffer.concat(chunks).toString(), /^HTTP\/1\.1 200 /);
});

test('TLS served directly with a certificate and key file', async (t) => {
  const dir = tempDir(t);
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const s = await serverProcess(t, { args: ['--tls-cert', cert, '--tls-key', key] });
  assert.match(s.baseUrl, /^https:\/\/127\.0\.0\.1:\d+\/$/);
  const get = (options) =>
    new Promise((resolve, reject) => {
      https.get(new URL('health', s.baseUrl), options, (res) => {
        let body = '';
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      }).on('error', reject);
    });
  assert.deepEqual(await get({ ca: fs.readFileSync(cert) }), { status: 200, body: '{"status":"ok"}' });
  await assert.rejects(get({}), /self-signed certificate/);
});

test('settings come from a config file, the environment and the command line, the last winning', async (t) => {
  const dir = tempDir(t);
  const config = path.join(dir, 'config.json');
  fs.writeFileSync(config, JSON.stringify({ registration: 'closed', port: 1 }));
  const run = async (args, env = {}) => {
    const database = await databaseFor(dir);
    const child = spawn(process.execPath, [SERVER_JS, '--port', '0', '--data-dir', dir, ...(database ? ['--database', database] : []), ...args], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
    const mode = (await new ApiClient(/(https?:\/\/\S+)/.exec(line)[1]).get('server-info')).json.registration;
    child.kill('SIGTERM');
    await once(child, 'exit');
    return mode;
  };
  assert.equal(await run(['--config', config]), 'closed');
  assert.equal(await run([], { QUORVANE_SERVER_CONFIG: config, QUORVANE_SERVER_REGISTRATION: 'invite' }), 'invite');
  assert.equal(await run(['--config', config, '--registration', 'open'], { QUORVANE_SERVER_REGISTRATION: 'invite' }), 'open');
});

test('an older Node.js is refused with a clear message', (t) => {
  const old = ['/usr/bin/node', '/usr/local/bin/node'].find((p) => {
    const r = spawnSync(p, ['-p', 'process.versions.node'], { encoding: 'utf8' });
    if (r.status !== 0) return false;
    const [major, minor] = r.stdout.trim().split('.').map(Number);
    return major < 22 || (major === 22 && minor < 5);
  });
  if (!old) {
    t.skip('no Node.js older than 22.5 on this machine');
    return;
  }
  const r = spawnSync(old, [SERVER_JS, '--data-dir', '/nonexistent'], { encoding: 'utf8' });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /Node\.js 22\.5 or later is needed/);
});
