'use strict';
// A private PostgreSQL cluster for tests and benchmarks: initdb into a temporary directory, the server on a Unix
// socket in that directory (no TCP port), stopped and removed at the end. initdb refuses to run as root; when the
// tests run as root, the cluster runs as the unprivileged user "nobody" and its directory belongs to that user.
// The C++ tests' twin is testing/src/quorvane_testing/postgres_fixture.hpp, started the same way.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, spawnSync } = require('node:child_process');

// The newest installed server's programs (Debian's postgresql package: /usr/lib/postgresql/VERSION/bin).
function postgresBinDir() {
  const root = '/usr/lib/postgresql';
  const versions = fs.existsSync(root)
    ? fs.readdirSync(root).filter((v) => fs.existsSync(path.join(root, v, 'bin', 'initdb'))).sort((a, b) => Number(b) - Number(a))
    : [];
  if (versions.length === 0) throw new Error('PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb): run scripts/install');
  return path.join(root, versions[0], 'bin');
}

function unprivilegedUser() {
  if (process.getuid() !== 0) return {};
  const line = fs.readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith('nobody:'));
  if (!line) throw new Error('no "nobody" user to run PostgreSQL as');
  const [, , uid, gid] = line.split(':');
  return { uid: Number(uid), gid: Number(gid) };
}

function run(program, args, user) {
  const result = spawnSync(program, args, { ...user, encoding: 'utf8', cwd: '/' });
  if (result.status !== 0) throw new Error(`${path.basename(program)} failed: ${result.stderr || result.error}`);
}

// Starts a cluster. options.durable: flush to disk as a production server does (benchmarks); tests skip the
// flushes (a crash of the machine is not what they test). options.settings: more server settings.
// Resolves to { socketDir, url(database), createDatabase(name), stop() }.
async function startPostgres({ durable = false, settings = {} } = {}) {
  const bin = postgresBinDir();
  const user = unprivilegedUser();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-pg-'));
  if (user.uid !== undefined) fs.chownSync(dir, user.uid, user.gid);
  const data = path.join(dir, 'data');
  try {
    run(path.join(bin, 'initdb'), ['-D', data, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--no-sync', '--locale=C'], user);
  } catch (err) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw err;
  }
  const config = {
    listen_addresses: '',
    unix_socket_directories: dir,
    max_connections: 300,
    fsync: durable ? 'on' : 'off',
    synchronous_commit: durable ? 'on' : 'off',
    full_page_writes: durable ? 'on' : 'off',
    shared_buffers: '128MB',
    ...settings,
  };
  const args = ['-D', data];
  for (const [k, v] of Object.entries(config)) args.push('-c', `${k}=${v}`);
  const child = spawn(path.join(bin, 'postgres'), args, { ...user, stdio: ['ignore', 'ignore', 'pipe'], cwd: '/' });
  let log = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      log += d;
      if (/database system is ready to accept connections/.test(log)) resolve();
    });
    exited.then(({ code }) => reject(new Error(`postgres exited with ${code} before it was ready: ${log}`)));
  });
  const url = (database) => `postgresql://postgres@/${database}?host=${encodeURIComponent(dir)}`;
  const { Client } = require('pg');
  return {
    socketDir: dir,
    pid: child.pid,
    url,
    async createDatabase(name = `t_${crypto.randomBytes(6).toString('hex')}`) {
      const client = new Client({ connectionString: url('postgres') });
      await client.connect();
      try {
        await client.query(`CREATE DATABASE ${name}`);
      } finally {
        await client.end();
      }
      return url(name);
    },
    async stop() {
      // A fast shutdown: open sessions are ended.
      child.kill('SIGINT');
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startPostgres, postgresBinDir };
