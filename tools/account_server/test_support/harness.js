'use strict';
// Starting the server for its own tests: in this process (fast, with access to the store) or as a child process
// (what the C++ fixture does, for the command line and shutdown behaviour).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { createAccountServer } = require('../lib/app');

const SERVER_JS = path.join(__dirname, '..', 'server.js');

function makeTempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'account-server-test-'));
}

// Starts a server in this process on an ephemeral loopback port. `close()` stops it and removes its data directory
// unless the caller passed its own.
async function startServer(options = {}) {
  const ownDir = !options.dataDir;
  const dataDir = options.dataDir || makeTempDir();
  const app = await createAccountServer({ ...options, dataDir, log: options.log || (() => {}) });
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
async function startServerProcess({ dataDir, testMode = true } = {}) {
  const proc = spawnServer(['--port', '0', '--data-dir', dataDir, ...(testMode ? ['--test-mode'] : [])]);
  const baseUrl = /(http:\/\/\S+)$/.exec(await proc.firstLine)[1];
  return { ...proc, baseUrl, port: Number(new URL(baseUrl).port) };
}

module.exports = { startServer, spawnServer, startServerProcess, makeTempDir, SERVER_JS };
