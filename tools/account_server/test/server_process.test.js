'use strict';
// The server as a process: the command line, the one stdout line, persistence across restarts, shutdown.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnServer, makeTempDir, startServer, startServerProcess, storageName } = require('../test_support/harness');
const { SQLITE_FILE } = require('../lib/storage');
const http = require('node:http');
const { once } = require('node:events');
const { LEGACY_STATE_FILE } = require('../lib/store');
const { ApiClient, testAccount, signedHeaders } = require('../test_support/client');

test('prints one listening line with the ephemeral port, answers health, exits cleanly on SIGTERM', async () => {
  const dir = makeTempDir();
  try {
    const proc = spawnServer(['--port', '0', '--data-dir', dir]);
    const line = await proc.firstLine;
    const m = /^listening on http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(line);
    assert.ok(m, `unexpected first line: ${JSON.stringify(line)}`);
    const port = Number(m[1]);
    assert.ok(port > 0);

    const res = await fetch(`http://127.0.0.1:${port}/health`);
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { status: 'ok' });

    proc.child.kill('SIGTERM');
    const { code } = await proc.exited;
    assert.equal(code, 0);
    assert.equal(proc.output().stdout, line + '\n', 'nothing but the listening line goes to stdout');
    await assert.rejects(fetch(`http://127.0.0.1:${port}/health`));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('command line errors exit with status 2 and say why', async (t) => {
  const cases = [
    { args: ['--port', '0'], message: '--data-dir is required' },
    { args: ['--port', 'abc', '--data-dir', '/tmp/x'], message: 'invalid port: abc' },
    { args: ['--port', '70000', '--data-dir', '/tmp/x'], message: 'invalid port: 70000' },
    { args: ['--data-dir'], message: '--data-dir needs a value' },
    { args: ['--bogus'], message: 'unknown argument: --bogus' },
    { args: ['--workers', '2', '--data-dir', '/tmp/x'], message: 'several workers need PostgreSQL' },
    { args: ['--workers', '0', '--data-dir', '/tmp/x'], message: 'invalid worker count: 0' },
  ];
  for (const c of cases) {
    await t.test(c.args.join(' '), async () => {
      const proc = spawnServer(c.args);
      proc.firstLine.catch(() => {});
      const { code } = await proc.exited;
      assert.equal(code, 2);
      assert.match(proc.output().stderr, new RegExp(c.message.replace(/[-]/g, '\\-')));
      assert.equal(proc.output().stdout, '');
    });
  }
});

test('a state file that is not ours stops the start instead of starting empty', async () => {
  const dir = makeTempDir();
  try {
    fs.writeFileSync(path.join(dir, LEGACY_STATE_FILE), '{"something":"else"}');
    const proc = spawnServer(['--port', '0', '--data-dir', dir]);
    proc.firstLine.catch(() => {});
    const { code } = await proc.exited;
    assert.equal(code, 1);
    assert.match(proc.output().stderr, /not a state file of this server/);
    assert.equal(fs.readFileSync(path.join(dir, LEGACY_STATE_FILE), 'utf8'), '{"something":"else"}', 'left untouched');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('state is found again after a restart, and nothing but the database is left in the data directory', async () => {
  const dir = makeTempDir();
  try {
    const first = await startServer({ dataDir: dir, testMode: true });
    const a = await testAccount(first.baseUrl, { username: 'restarted' });
    await first.close();
    const files = fs.readdirSync(dir, { recursive: true }).sort();
    assert.deepEqual(files, storageName === 'sqlite' ? [SQLITE_FILE] : []);
    const second = await startServer({ dataDir: dir, testMode: true });
    try {
      const state = await new ApiClient(second.baseUrl).get(`test/accounts/${a.user_id}`);
      assert.equal(state.status, 200);
      assert.equal(state.json.username, 'restarted');
    } finally {
      await second.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('unknown paths answer 404 and wrong methods 405, both with a readable error body', async () => {
  const s = await startServer();
  try {
    let res = await fetch(new URL('nope', s.baseUrl));
    assert.equal(res.status, 404);
    assert.equal((await res.json()).code, 'not_found');
    res = await fetch(new URL('health', s.baseUrl), { method: 'POST' });
    assert.equal(res.status, 405);
    assert.equal((await res.json()).code, 'method_not_allowed');
  } finally {
    await s.close();
  }
});

test('SIGTERM ends the process promptly even with an event stream open, and keeps what was acknowledged', async () => {
  const dir = makeTempDir();
  try {
    const proc = await startServerProcess({ dataDir: dir });
    const baseUrl = proc.baseUrl;
    const a = await testAccount(baseUrl);
    assert.equal((await a.api.post('vaults/ack', { vault_id: a.vault_id, version: 0 })).status, 200);
    const req = http.get(new URL('events/stream', baseUrl), {
      headers: signedHeaders({ method: 'GET', target: '/events/stream', body: Buffer.alloc(0), token: a.device_token, privateKey: a.privateKey }),
    });
    const [res] = await once(req, 'response');
    assert.equal(res.statusCode, 200);
    res.resume();
    const streamEnded = once(res, 'close');

    proc.child.kill('SIGTERM');
    const { code } = await proc.exited;
    assert.equal(code, 0);
    await streamEnded;
    const again = await startServer({ dataDir: dir, testMode: true });
    try {
      const vault = await new ApiClient(again.baseUrl).get(`test/vaults/${a.vault_id}`);
      assert.equal(vault.json.acks[a.device_id].version, 0);
    } finally {
      await again.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a request replayed after a restart is still refused', async () => {
  const dir = makeTempDir();
  try {
    const first = spawnServer(['--port', '0', '--data-dir', dir, '--test-mode']);
    const firstUrl = /(http:\/\/\S+)$/.exec(await first.firstLine)[1];
    const a = await testAccount(firstUrl);
    const target = `/vaults/pull/${a.vault_id}/-1`;
    const headers = signedHeaders({ method: 'GET', target, body: Buffer.alloc(0), token: a.device_token, privateKey: a.privateKey });
    assert.equal((await fetch(new URL(target, firstUrl), { headers })).status, 200);
    first.child.kill('SIGTERM');
    assert.equal((await first.exited).code, 0);

    const second = spawnServer(['--port', '0', '--data-dir', dir]);
    const secondUrl = /(http:\/\/\S+)$/.exec(await second.firstLine)[1];
    try {
      const replay = await fetch(new URL(target, secondUrl), { headers });
      assert.equal(replay.status, 401);
      assert.equal((await replay.json()).code, 'replayed_device_signature');
      const fresh = signedHeaders({ method: 'GET', target, body: Buffer.alloc(0), token: a.device_token, privateKey: a.privateKey });
      assert.equal((await fetch(new URL(target, secondUrl), { headers: fresh })).status, 200);
    } finally {
      second.child.kill('SIGTERM');
      await second.exited;
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
