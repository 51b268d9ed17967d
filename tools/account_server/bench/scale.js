#!/usr/bin/env node
'use strict';
// The server at scale, on one storage, on loopback: figures are printed, never asserted.
//   restart    start to serving (/healthz answers) with ACCOUNTS x ITEMS items of 1 KB already stored
//   memory     resident memory idle, and with STREAMS open event streams; open files (sockets and database files)
//   pushes     CLIENTS devices pushing one item each, on one instance and, on PostgreSQL, two (the clients split
//              between them), in two forms:
//                closed loop: each client pushes again as soon as it is answered: the throughput the server saturates
//                  at. Its latency is the queue of CLIENTS pushes waiting, not a push's own time: by Little's law the
//                  mean is CLIENTS / throughput (500 clients at 1,700/s wait ~290 ms however fast the server answers).
//                open loop (--rate R1[,R2], pushes/s of all clients together on one instance [, on two]): the clients
//                  offer R pushes a second on a fixed schedule and each push's latency counts from the moment it was
//                  due, so queueing behind a slow answer is counted; the rate achieved is reported beside it. A goal
//                  of "R pushes/s, p99 <= X ms" is met when the server achieves R with a p99 within X in this form.
//              Each form prints the CPU time per push of the server's processes, the database's and this bench
//              client's (they share the machine, so CPU per push is what bounds the throughput; it too grows on a
//              machine busy with other work, so compare runs taken close together, alternating), the machine's busy
//              share, and on PostgreSQL the database's commits, WAL records and flushes per push, which the machine's
//              load does not change (--pg-stats: its statements too, by calls and time per push)
//   latency    push on one instance to the event on another device's stream held by a second instance (PostgreSQL)
//   auth       sign-up and sign-in server time at AUTH_SMALL and AUTH_LARGE accounts (OPAQUE's client work is not
//              counted)
//
//   node bench/scale.js --storage sqlite|postgresql [--accounts 10000] [--items 200] [--streams 10000]
//                       [--clients 500] [--seconds 10] [--auth 1000,100000] [--phases restart,memory,pushes,latency,auth]
//                       [--workers N]   (the server's worker processes per instance; its default when not given)
//                       [--pool-size N] (the database connections of an instance; the server's default when not given)
//                       [--auth-samples 60] [--pg-settings NAME=VALUE,...] [--rate R1[,R2]] [--pg-stats]
//
//   e.g. node bench/scale.js --storage postgresql --phases pushes --accounts 1000 --items 10 --seconds 15 \
//          --rate 1500,2500
//
// The data are written straight into the database (the server's own schema and storage code), then the server is
// started on it as a process. PostgreSQL runs as a private cluster that flushes to disk as a production one does.

const fs = require('node:fs');
const os = require('node:os');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { performance } = require('node:perf_hooks');
const { execSync } = require('node:child_process');
const { spawnServer, makeTempDir } = require('../test_support/harness');
const { signedHeaders, makeDeviceKey, deviceInfo, arr, b64u, sha256Hex } = require('../test_support/client');
const { startPostgres } = require('../test_support/postgres');
const { Storage, insertMany } = require('../lib/storage');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

const STORAGE = option('--storage', 'sqlite');
const ACCOUNTS = Number(option('--accounts', 10000));
const ITEMS = Number(option('--items', 200));
const STREAMS = Number(option('--streams', 10000));
const CLIENTS = Number(option('--clients', 500));
const SECONDS = Number(option('--seconds', 10));
const AUTH_SIZES = option('--auth', '1000,100000').split(',').map(Number);
const PHASES = new Set(option('--phases', 'restart,memory,pushes,latency,auth').split(','));
const WORKERS = option('--workers');
// The database connections of an instance (shared out among its workers); the server's default when not given.
const POOL_SIZE = option('--pool-size');
const AUTH_SAMPLES = Number(option('--auth-samples', 60));
// More PostgreSQL server settings for the bench's cluster (NAME=VALUE, comma-separated), e.g. commit_delay=1000.
const PG_SETTINGS = (option('--pg-settings') || '').split(',').filter(Boolean);
// The statements the database ran for the pushes (pg_stat_statements, loaded into the bench's cluster).
const PG_STATS = process.argv.includes('--pg-stats');
// Open-loop push rates (pushes/s offered by all clients together): one instance's, and two instances' (the same
// when one rate is given). Without it, only the closed loop runs.
const RATES = (() => {
  const given = (option('--rate') || '').split(',').filter(Boolean).map(Number);
  return given.length === 0 ? [] : [given[0], given[1] ?? given[0]];
})();
const ITEM_BYTES = 1024;

const report = [];
function say(line) {
  report.push(line);
  process.stdout.write(`${line}\n`);
}

function quantiles(ms) {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { p50: at(0.5), p99: at(0.99), n: ms.length };
}

function fmt(q) {
  if (q.n === 0) return 'no answers';
  return `p50 ${q.p50.toFixed(1)} ms, p99 ${q.p99.toFixed(1)} ms (n=${q.n})`;
}

// The resident memory of a server process and its workers.
function rssMb(pid) {
  const own = Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  return own + children.reduce((sum, child) => sum + rssMb(child), 0);
}

function openFiles(pid) {
  const kinds = { sockets: 0, database: 0, other: 0 };
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try {
      target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;
    }
    if (target.startsWith('socket:')) kinds.sockets += 1;
    else if (/account_server\.sqlite/.test(target)) kinds.database += 1;
    else kinds.other += 1;
  }
  return kinds;
}

// CPU seconds (user and system) of a process and everything under it, the children it has reaped included (the
// database's ended backends).
function cpuSeconds(pid) {
  let stat;
  try {
    stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return 0; // ended meanwhile
  }
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // utime, stime, cutime, cstime: fields 14-17 of the line, 12-15 after the name.
  const own = (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / CLOCK_TICKS;
  let children = [];
  try {
    children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    // ended meanwhile
  }
  return own + children.reduce((sum, child) => sum + cpuSeconds(child), 0);
}
const CLOCK_TICKS = Number(execSync('getconf CLK_TCK').toString().trim()) || 100;

// The whole machine's CPU time, busy and in all, in clock ticks (the first line of /proc/stat).
function machineTicks() {
  const t = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  const idle = t[3] + t[4];
  const all = t.reduce((a, b) => a + b, 0);
  return { busy: all - idle, all };
}

// CPU spent while `fn` runs: by the server's processes, the database's and this bench's own, and how busy the whole
// machine was (the other load of a shared machine included). `serverPids`, `databasePid`: the roots of the trees.
async function measureCpu(serverPids, databasePid, fn) {
  const take = () => ({
    server: serverPids.reduce((sum, pid) => sum + cpuSeconds(pid), 0),
    database: databasePid ? cpuSeconds(databasePid) : 0,
    bench: process.cpuUsage(),
    machine: machineTicks(),
  });
  const before = take();
  const result = await fn();
  const after = take();
  const benchUs = after.bench.user + after.bench.system - before.bench.user - before.bench.system;
  const machine = (after.machine.busy - before.machine.busy) / Math.max(1, after.machine.all - before.machine.all);
  return {
    result,
    cpu: { server: after.server - before.server, database: after.database - before.database, bench: benchUs / 1e6, machineBusy: machine },
  };
}

// What the database did for the pushes of a phase: commits and WAL records per push, and with --pg-stats (the
// cluster started with pg_stat_statements) the statements by calls per push and time, reset before each phase.
async function databaseCounters(database) {
  const { Client } = require('pg');
  const client = new Client({ connectionString: database });
  await client.connect();
  try {
    const db = (await client.query(`SELECT xact_commit::float8 AS commits, xact_rollback::float8 AS rollbacks FROM pg_stat_database
      WHERE datname = current_database()`)).rows[0];
    const wal = (await client.query('SELECT wal_records::float8 AS records, wal_bytes::float8 AS bytes, wal_sync::float8 AS syncs FROM pg_stat_wal')).rows[0];
    return { ...db, wal };
  } finally {
    await client.end();
  }
}

async function databaseStatements(database, reset) {
  const { Client } = require('pg');
  const client = new Client({ connectionString: database });
  await client.connect();
  try {
    await client.query('CREATE EXTENSION IF NOT EXISTS pg_stat_statements');
    if (reset) {
      await client.query('SELECT pg_stat_statements_reset()');
      return [];
    }
    return (await client.query(`SELECT calls::float8 AS calls, total_exec_time AS ms, plans::float8 AS plans, total_plan_time AS plan_ms, rows::float8 AS rows, regexp_replace(query, '\\s+', ' ', 'g') AS query
      FROM pg_stat_statements ORDER BY total_exec_time DESC LIMIT 12`)).rows;
  } finally {
    await client.end();
  }
}

async function measureDatabase(database, fn) {
  if (!database) return { result: await fn() };
  if (PG_STATS) await databaseStatements(database, true);
  const before = await databaseCounters(database);
  const result = await fn();
  // The backends report their counters at most once a second.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const after = await databaseCounters(database);
  const statements = PG_STATS ? await databaseStatements(database, false) : [];
  return {
    result,
    database: {
      commits: after.commits - before.commits,
      rollbacks: after.rollbacks - before.rollbacks,
      walRecords: after.wal.records - before.wal.records,
      walBytes: after.wal.bytes - before.wal.bytes,
      walSyncs: after.wal.syncs - before.wal.syncs,
      statements,
    },
  };
}

function sayDatabase(d, pushes) {
  if (!d) return;
  const per = (n) => (n / Math.max(1, pushes)).toFixed(2);
  say(`  database per push: ${per(d.commits)} commits, ${per(d.rollbacks)} rollbacks, ${per(d.walRecords)} WAL records ` +
    `(${per(d.walBytes)} bytes), ${per(d.walSyncs)} WAL flushes`);
  for (const st of d.statements) {
    const planned = st.plans > 0 ? ` (planned ${per(st.plans)}/push, ${((st.plan_ms / st.plans) * 1000).toFixed(0)} us each)` : '';
    say(`    ${per(st.calls)} calls/push, ${((st.ms / Math.max(1, st.calls)) * 1000).toFixed(0)} us each${planned}, ${per(st.rows)} rows/push: ${st.query.slice(0, 100)}`);
  }
}

// CPU per push in ms, by part, and the machine's busy share while the pushes ran.
function fmtCpu(cpu, pushes) {
  const per = (s) => ((s * 1000) / Math.max(1, pushes)).toFixed(2);
  return `CPU per push: server ${per(cpu.server)} ms, database ${per(cpu.database)} ms, bench client ${per(cpu.bench)} ms ` +
    `(machine ${(cpu.machineBusy * 100).toFixed(0)} % busy)`;
}

// The same device key everywhere (signatures still differ per request); tokens derived from the device number.
const KEY = makeDeviceKey();
const tokenOf = (n) => crypto.createHash('sha256').update(`bench token ${n}`).digest();
const idOf = (kind, n) => {
  const h = crypto.createHash('sha256').update(`${kind} ${n}`).digest('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-7${h.slice(13, 16)}-8${h.slice(17, 20)}-${h.slice(20, 32)}`;
};

// Vault items made by the database itself from each vault's id and a counter, so that millions of them are written
// without passing through this process: ids in the UUID form, blobs of ITEM_BYTES bytes, versions 1..items.
// $1 items per vault, $2 the time, $3/$4 the vaults (in id order) of this chunk.
const ITEMS_SQL = {
  sqlite: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
    INSERT INTO items (vault_id, id, blob, is_deleted, version, created_at, updated_at)
    SELECT v.id, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-7' || substr(hex(randomblob(2)), 2) || '-8' ||
           substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))), randomblob(${ITEM_BYTES}), 0, n.i, $2, $2
      FROM (SELECT id FROM vaults ORDER BY id LIMIT $3 OFFSET $4) v, n`,
  postgres: `INSERT INTO items (vault_id, id, blob, is_deleted, version, created_at, updated_at)
    SELECT v.id, md5(v.id || ':' || n.i)::uuid::text, decode(repeat(md5(v.id || '#' || n.i), ${ITEM_BYTES / 16}), 'hex'), 0, n.i, $2, $2
      FROM (SELECT id FROM vaults ORDER BY id LIMIT $3 OFFSET $4) v, generate_series(1, $1::int) AS n(i)`,
};

// The applied operations that made those items, one each (a vault's items came from pushes, and the server keeps
// their operations): a database in service has them, and the push statement's plan is chosen against their table's
// size. $1/$2 the vaults (in id order) of this chunk.
const APPLIED_OPS_SQL = {
  sqlite: `INSERT INTO applied_ops (vault_id, op_id, item_id, version)
    SELECT i.vault_id, lower(hex(randomblob(16))), i.id, i.version
      FROM items i JOIN (SELECT id FROM vaults ORDER BY id LIMIT $1 OFFSET $2) v ON v.id = i.vault_id`,
  postgres: `INSERT INTO applied_ops (vault_id, op_id, item_id, version)
    SELECT i.vault_id, md5(i.vault_id || '/' || i.id)::uuid::text, i.id, i.version
      FROM items i JOIN (SELECT id FROM vaults ORDER BY id LIMIT $1 OFFSET $2) v ON v.id = i.vault_id`,
};

// Writes `count` accounts (numbered from `first`) each with a device, a token and a vault of `items` items: the
// accounts in multi-row inserts, the items and their applied operations by the database (ITEMS_SQL,
// APPLIED_OPS_SQL), a chunk of vaults per transaction.
async function seed(storage, first, count, items) {
  const now = Date.now();
  const at = new Date(now).toISOString();
  const BATCH = 1000;
  for (let start = first; start < first + count; start += BATCH) {
    const end = Math.min(first + count, start + BATCH);
    await storage.transaction(async (tx) => {
      const accounts = [];
      const devices = [];
      const tokens = [];
      const vaults = [];
      for (let n = start; n < end; n++) {
        const [accountId, vaultId, deviceId] = [idOf('account', n), idOf('vault', n), idOf('device', n)];
        accounts.push([accountId, `bench${n}`, `bench${n}`, `bench${n}@example.test`, '#46A758', null, at, crypto.randomBytes(32),
          null, crypto.randomBytes(64), null, vaultId, null, null, 0]);
        devices.push([deviceId, accountId, '00'.repeat(16), 'bench', 'Linux', '0.1.1', KEY.publicKeyBase64, at, 0]);
        tokens.push([sha256Hex(tokenOf(n)), deviceId, now, now + 30 * 86400000]);
        vaults.push([vaultId, accountId, crypto.randomBytes(40), items, 0]);
      }
      await insertMany(tx, 'accounts', ['id', 'username', 'username_key', 'email', 'avatar_color', 'avatar_url', 'created_at', 'kdf_salt', 'kdf',
        'wrapped_vault_key', 'registration_record', 'personal_vault_id', 'totp_secret', 'totp_last_step', 'disabled'], accounts);
      await insertMany(tx, 'devices', ['id', 'account_id', 'fingerprint', 'name', 'os', 'version', 'signing_public_key', 'created_at', 'revoked'], devices);
      await insertMany(tx, 'tokens', ['hash', 'device_id', 'issued_at', 'expires_at'], tokens);
      await insertMany(tx, 'vaults', ['id', 'account_id', 'name', 'latest_version', 'min_retained_version'], vaults);
    });
  }
  if (items === 0) return;
  // Only the vaults just written are there when items are asked for (the first seeding).
  const VAULTS_PER_CHUNK = 500;
  for (let offset = 0; offset < count; offset += VAULTS_PER_CHUNK) {
    await storage.transaction(async (tx) => {
      await tx.query(ITEMS_SQL[tx.dialect], [items, at, VAULTS_PER_CHUNK, offset]);
      await tx.query(APPLIED_OPS_SQL[tx.dialect], [VAULTS_PER_CHUNK, offset]);
    });
  }
}

const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });

// One request; resolves to { status, body }.
function request(baseUrl, method, target, value, device) {
  const body = value === undefined ? Buffer.alloc(0) : Buffer.from(JSON.stringify(value));
  const headers = { 'x-quorvane-client-protocol': '3' };
  if (method === 'POST') headers['content-type'] = 'application/json';
  if (device !== undefined) Object.assign(headers, signedHeaders({ method, target, body, token: tokenOf(device), privateKey: KEY.privateKey }));
  return new Promise((resolve, reject) => {
    const req = http.request(new URL(target, baseUrl), { method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function openStream(baseUrl, device, onEvent) {
  const target = '/events/stream';
  const headers = signedHeaders({ method: 'GET', target, body: Buffer.alloc(0), token: tokenOf(device), privateKey: KEY.privateKey });
  return new Promise((resolve, reject) => {
    const req = http.get(new URL(target, baseUrl), { headers, agent: false }, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`stream: ${res.statusCode}`));
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        if (onEvent && chunk.includes('event: vault_changed')) onEvent(chunk);
      });
      resolve({ close: () => req.destroy() });
    });
    req.on('error', reject);
  });
}

async function startInstance(where) {
  const started = performance.now();
  const proc = spawnServer(['--port', '0', '--max-connections-per-address', '0', ...(WORKERS ? ['--workers', WORKERS] : []),
    ...(POOL_SIZE ? ['--pool-size', POOL_SIZE] : []), ...where]);
  const line = await proc.firstLine;
  const listenMs = performance.now() - started;
  const baseUrl = /(http:\/\/\S+)$/.exec(line)[1];
  for (;;) {
    const res = await request(baseUrl, 'GET', '/healthz').catch(() => ({ status: 0 }));
    if (res.status === 200) break;
  }
  return { ...proc, baseUrl, startMs: performance.now() - started, listenMs, pid: proc.child.pid };
}

async function stopInstance(inst) {
  inst.child.kill('SIGTERM');
  await inst.exited;
}

// Pushes of one item each by `clients` devices, the clients dealt to the instances in turn.
//   closed loop (`rate` not given): each client pushes again as soon as its push is answered, for `seconds`: the
//     throughput the server saturates at; the latency is then the queue of 500 pushes waiting (Little's law: the mean
//     is clients / throughput), not what a push offered at a rate the server sustains waits.
//   open loop (`rate` pushes/s): the clients together offer `rate` pushes a second on a fixed schedule for `seconds`
//     (each client one push every clients / rate seconds, the clients spread evenly over that interval), and each
//     push's latency counts from the moment it was due, so a push that waits for its client's previous one has the
//     wait counted (a server that falls behind shows it in the latency). A client sends one push at a time, as a
//     device does; every push due within `seconds` is sent, and the rate achieved is those answered over the time
//     until the last answer.
async function pushLoad(instances, clients, seconds, rate) {
  const latencies = [];
  let errors = 0;
  const t0 = performance.now();
  const deadline = t0 + seconds * 1000;
  const interval = rate ? (clients * 1000) / rate : 0;
  const run = async (c) => {
    const inst = instances[c % instances.length];
    const vaultId = idOf('vault', c);
    let due = t0 + (interval * c) / clients;
    while (rate ? due < deadline : performance.now() < deadline) {
      if (rate) {
        const wait = due - performance.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      }
      const op = { Upsert: { id: crypto.randomUUID(), item_id: crypto.randomUUID(), base_version: -1, payload: { blob: Array.from(crypto.randomBytes(64)) } } };
      const started = rate ? due : performance.now();
      const res = await request(inst.baseUrl, 'POST', '/vaults/push', { vault_id: vaultId, ops: [op] }, c).catch(() => ({ status: 0 }));
      if (res.status === 200) latencies.push(performance.now() - started);
      else errors += 1;
      due += interval;
    }
  };
  await Promise.all(Array.from({ length: clients }, (_, c) => run(c)));
  const elapsed = (performance.now() - t0) / 1000;
  return { perSecond: latencies.length / elapsed, q: quantiles(latencies), errors, pushes: latencies.length };
}

// The push phase on `instances`: the closed loop, then the open loop at `rate` (when given), with the CPU each took.
async function pushPhase(label, instances, cluster, database, rate) {
  const pids = instances.map((inst) => inst.pid);
  const run = (r) => measureDatabase(database, () => measureCpu(pids, cluster && cluster.pid, () => pushLoad(instances, CLIENTS, SECONDS, r)));
  const closed = await run();
  const c = closed.result.result;
  say(`pushes, ${CLIENTS} clients back to back, ${label}: ${c.perSecond.toFixed(0)}/s, ${fmt(c.q)}, errors ${c.errors}; ` +
    `${fmtCpu(closed.result.cpu, c.pushes)}; load ${loadAverage()}`);
  sayDatabase(closed.database, c.pushes);
  if (!rate) return;
  const open = await run(rate);
  const o = open.result.result;
  say(`pushes, ${CLIENTS} clients offering ${rate}/s, ${label}: achieved ${o.perSecond.toFixed(0)}/s, latency from the ` +
    `push's due time ${fmt(o.q)}, errors ${o.errors}; ${fmtCpu(open.result.cpu, o.pushes)}; load ${loadAverage()}`);
  sayDatabase(open.database, o.pushes);
}

function loadAverage() {
  return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

async function authCost(baseUrl, label, samples = 20) {
  const opaque = require('@serenity-kit/opaque');
  await opaque.ready;
  const signUps = [];
  const signIns = [];
  for (let i = 0; i < samples; i++) {
    const name = `auth${label}x${i}x${crypto.randomBytes(3).toString('hex')}`;
    const key = makeDeviceKey();
    const reg = opaque.client.startRegistration({ password: 'pw' });
    let t0 = performance.now();
    const start = await request(baseUrl, 'POST', '/auth/register/start', {
      username: name,
      email: `${name}@example.test`,
      kdf_salt: Array.from(crypto.randomBytes(32)),
      wrapped_vault_key: Array.from(crypto.randomBytes(64)),
      encrypted_personal_vault_name: Array.from(crypto.randomBytes(40)),
      opaque_registration_request: arr(reg.registrationRequest),
      device: deviceInfo(key),
    });
    let serverMs = performance.now() - t0;
    const startJson = JSON.parse(start.body);
    const { registrationRecord } = opaque.client.finishRegistration({
      clientRegistrationState: reg.clientRegistrationState,
      registrationResponse: b64u(startJson.opaque_registration_response),
      password: 'pw',
      keyStretching: 'memory-constrained',
    });
    t0 = performance.now();
    const finish = await request(baseUrl, 'POST', '/auth/register/finish', {
      registration_state_id: startJson.registration_state_id,
      opaque_registration_upload: arr(registrationRecord),
    });
    if (finish.status !== 200) throw new Error(`sign-up: ${finish.status} ${finish.body}`);
    signUps.push(serverMs + performance.now() - t0);

    const login = opaque.client.startLogin({ password: 'pw' });
    t0 = performance.now();
    const ls = await request(baseUrl, 'POST', '/auth/login/start', { identifier: name, device: deviceInfo(key), opaque_credential_request: arr(login.startLoginRequest) });
    serverMs = performance.now() - t0;
    const lsJson = JSON.parse(ls.body);
    const result = opaque.client.finishLogin({ clientLoginState: login.clientLoginState, loginResponse: b64u(lsJson.opaque_credential_response), password: 'pw', keyStretching: 'memory-constrained' });
    t0 = performance.now();
    const lf = await request(baseUrl, 'POST', '/auth/login/finish', { login_state_id: lsJson.login_state_id, opaque_credential_finalization: arr(result.finishLoginRequest) });
    if (lf.status !== 200) throw new Error(`sign-in: ${lf.status} ${lf.body}`);
    signIns.push(serverMs + performance.now() - t0);
  }
  return { signUp: quantiles(signUps), signIn: quantiles(signIns) };
}

async function main() {
  say(`# account server at scale: ${STORAGE}, ${os.cpus().length} CPUs, node ${process.version}, workers ${WORKERS ?? '(server default)'}`);
  say(`# load before: ${execSync('uptime').toString().trim()}`);
  const dir = makeTempDir();
  let cluster;
  let database;
  let where;
  try {
    if (STORAGE === 'postgresql') {
      const settings = { shared_buffers: '512MB', max_wal_size: '4GB' };
      if (PG_STATS) Object.assign(settings, { shared_preload_libraries: 'pg_stat_statements', 'pg_stat_statements.track_planning': 'on' });
      for (const pair of PG_SETTINGS) settings[pair.split('=')[0]] = pair.slice(pair.indexOf('=') + 1);
      cluster = await startPostgres({ durable: true, settings });
      database = await cluster.createDatabase('bench');
      where = ['--data-dir', dir, '--database', database];
    } else {
      where = ['--data-dir', dir];
    }
    const open = () => Storage.open({ database, dataDir: dir });

    if (PHASES.has('restart') || PHASES.has('memory') || PHASES.has('pushes') || PHASES.has('latency')) {
      const storage = await open();
      const t0 = performance.now();
      await seed(storage, 0, ACCOUNTS, ITEMS);
      await storage.analyze();
      await storage.close();
      say(`seeded ${ACCOUNTS} accounts x ${ITEMS} items of ${ITEM_BYTES} B in ${((performance.now() - t0) / 1000).toFixed(0)} s`);

      const inst = await startInstance(where);
      // Node's own start on this machine at this moment, for what of the restart is the server's.
      const bare = performance.now();
      execSync(`${JSON.stringify(process.execPath)} -e 0`);
      say(`restart to serving (/healthz 200): ${inst.startMs.toFixed(0)} ms (listening after ${inst.listenMs.toFixed(0)} ms; ` +
        `a bare node -e 0 takes ${(performance.now() - bare).toFixed(0)} ms now)`);
      // A pull of one vault, so the figures are of a server that has served.
      await request(inst.baseUrl, 'GET', `/vaults/pull/${idOf('vault', 0)}/-1`, undefined, 0);
      say(`memory idle: ${rssMb(inst.pid).toFixed(0)} MB; open files idle: ${JSON.stringify(openFiles(inst.pid))}`);

      if (PHASES.has('memory')) {
        const streams = [];
        const t1 = performance.now();
        for (let i = 0; i < STREAMS; i += 200) {
          const batch = [];
          for (let k = i; k < Math.min(STREAMS, i + 200); k++) batch.push(openStream(inst.baseUrl, k % ACCOUNTS));
          streams.push(...(await Promise.all(batch)));
        }
        say(`${streams.length} event streams open (${((performance.now() - t1) / 1000).toFixed(1)} s): memory ${rssMb(inst.pid).toFixed(0)} MB; open files ${JSON.stringify(openFiles(inst.pid))}`);
        streams.forEach((s) => s.close());
      }

      if (PHASES.has('pushes')) await pushPhase('one instance', [inst], cluster, database, RATES[0]);
      if (STORAGE === 'postgresql' && (PHASES.has('pushes') || PHASES.has('latency'))) {
        const second = await startInstance(['--data-dir', makeTempDir(), '--database', database]);
        if (PHASES.has('pushes')) await pushPhase('two instances', [inst, second], cluster, database, RATES[1]);
        if (PHASES.has('latency')) {
          // Device n on instance one pushes; a stream of device n on instance two waits for the event.
          const n = ACCOUNTS - 1;
          let arrived;
          const stream = await openStream(second.baseUrl, n, () => arrived && arrived());
          const ms = [];
          for (let i = 0; i < 200; i++) {
            const got = new Promise((resolve) => (arrived = resolve));
            const t0 = performance.now();
            const op = { Upsert: { id: crypto.randomUUID(), item_id: crypto.randomUUID(), base_version: -1, payload: { blob: [1, 2, 3] } } };
            const res = await request(inst.baseUrl, 'POST', '/vaults/push', { vault_id: idOf('vault', n), ops: [op] }, n);
            if (res.status !== 200) throw new Error(`push: ${res.status} ${res.body}`);
            await got;
            ms.push(performance.now() - t0);
          }
          stream.close();
          say(`push on one instance to the event on the other: ${fmt(quantiles(ms))}`);
        }
        await stopInstance(second);
      }
      await stopInstance(inst);
    }

    if (PHASES.has('auth')) {
      // Accounts without vault items: the lookups, not the data, are measured. Each size has a database of its own
      // and a server of its own, all running at once, and the samples take turns between them, so that the load
      // of a shared machine, which comes and goes, weighs on every size alike.
      const servers = [];
      for (const size of AUTH_SIZES) {
        const sizeDir = makeTempDir();
        const sizeDatabase = cluster ? await cluster.createDatabase(`auth${size}`) : undefined;
        const storage = await Storage.open({ database: sizeDatabase, dataDir: sizeDir });
        await seed(storage, 1000000, size, 0);
        await storage.analyze();
        await storage.close();
        const inst = await startInstance(['--data-dir', sizeDir, ...(sizeDatabase ? ['--database', sizeDatabase] : [])]);
        await authCost(inst.baseUrl, `w${size}`, 3); // warm-up: OPAQUE's module, the first sign-up's setup
        servers.push({ size, inst, sizeDir, signUp: [], signIn: [] });
      }
      for (let round = 0; round < AUTH_SAMPLES; round++) {
        for (const s of servers) {
          const one = await authCost(s.inst.baseUrl, `${s.size}r${round}`, 1);
          s.signUp.push(one.signUp.p50);
          s.signIn.push(one.signIn.p50);
        }
      }
      for (const s of servers) {
        say(`at ${s.size} accounts: sign-up ${fmt(quantiles(s.signUp))}; sign-in ${fmt(quantiles(s.signIn))}`);
        await stopInstance(s.inst);
        fs.rmSync(s.sizeDir, { recursive: true, force: true });
      }
    }
  } finally {
    say(`# load after: ${execSync('uptime').toString().trim()}`);
    agent.destroy();
    if (cluster) await cluster.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
