'use strict';
// Starting the server for its own tests: in this process (fast, with access to the storage) or as a child process
// (what the C++ fixture does, for the command line and shutdown behaviour).
//
// The suite runs once per storage (test_support/run_tests.js): with QUORVANE_TEST_POSTGRES_SOCKET set (the socket
// directory of a private cluster), every data directory gets a PostgreSQL database of its own, made on first use
// and found again by a restart with the same directory; otherwise the server keeps its SQLite file there.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { createAccountServer } = require('../lib/app');

const SERVER_JS = path.join(__dirname, '..', 'server.js');

function makeTempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'account-server-test-'));
}

const POSTGRES_SOCKET = process.env.QUORVANE_TEST_POSTGRES_SOCKET;

function postgresUrl(database) {
  return `postgresql://postgres@/${database}?host=${encodeURIComponent(POSTGRES_SOCKET)}`;
}

// The database of a data directory in the PostgreSQL run (made if missing); undefined in the SQLite run.
async function databaseFor(dataDir) {
  if (!POSTGRES_SOCKET) return undefined;
  const name = `t_${crypto.createHash('sha256').update(path.resolve(dataDir)).digest('hex').slice(0, 24)}`;
  const { Client } = require('pg');
  const client = new Client({ connectionString: postgresUrl('postgres') });
  await client.connect();
  try {
    await client.query(`CREATE DATABASE ${name}`);
  } catch (err) {
    if (err.code !== '42P04') throw err; // it exists: a restart
  } finally {
    await client.end();
  }
  return postgresUrl(name);
}

const storageName = POSTGRES_SOCKET ? 'postgresql' : 'sqlite';

// Starts a server in this process on an ephemeral loopback port. `close()` stops it and removes its data directory
// unless the caller passed its own.
async function startServer(options = {}) {
  const ownDir = !options.dataDir;
  const dataDir = options.dataDir || makeTempDir();
  const database = options.database || (await databaseFor(dataDir));
  const app = await createAccountServer({ ...options, dataDir, database, log: options.log || (() => {}) });
  await new Promise((resolve, reject) => {
    app.server.once('error', reject);
    app.server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = app.server.address();
  return {
    ...app,
    port,
    dataDir,
    baseUrl: `http://127.0.0.1:${port}/`,
    async close() {
      await app.close();
      await new Promise((resolve) => {
        app.server.close(resolve);
        app.server.closeAllConnections();
      });
      if (ownDir) fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Spawns server.js and resolves with the child and the first stdout line once it is printed.
function spawnServer(args) {
  const child = spawn(process.execPath, [SERVER_JS, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const firstLine = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      const nl = stdout.indexOf('\n');
      if (nl >= 0) resolve(stdout.slice(0, nl));
    });
    child.on('exit', (code) => reject(new Error(`server exited with ${code} before listening: ${stderr}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, firstLine, exited, output: () => ({ stdout, stderr }) };
}

// Spawns server.js on an ephemeral loopback port (in test mode unless told otherwise) and resolves once it listens.
async function startServerProcess({ dataDir, testMode = true, args = [], database: given } = {}) {
  const database = given || (await databaseFor(dataDir));
  const proc = spawnServer([
    '--port',
    '0',
    '--data-dir',
    dataDir,
    ...(database ? ['--database', database] : []),
    ...(testMode ? ['--test-mode'] : []),
    ...args,
  ]);
  const baseUrl = /(https?:\/\/\S+)$/.exec(await proc.firstLine)[1];
  return { ...proc, baseUrl, port: Number(new URL(baseUrl).port) };
}

module.exports = { startServer, spawnServer, startServerProcess, makeTempDir, databaseFor, storageName, SERVER_JS };
