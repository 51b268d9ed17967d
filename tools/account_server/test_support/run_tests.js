#!/usr/bin/env node
'use strict';
// Runs the server's suite against one storage: `node test_support/run_tests.js sqlite` or `... postgresql` (a
// private PostgreSQL cluster for the run, test_support/postgres.js). Extra arguments go to `node --test`.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startPostgres } = require('./postgres');

async function main() {
  const [storage, ...rest] = process.argv.slice(2);
  if (storage !== 'sqlite' && storage !== 'postgresql') {
    process.stderr.write('usage: node test_support/run_tests.js sqlite|postgresql [node --test options]\n');
    process.exit(2);
  }
  const root = path.join(__dirname, '..');
  const files = fs.readdirSync(path.join(root, 'test')).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join('test', f));
  const env = { ...process.env };
  let cluster;
  if (storage === 'postgresql') {
    cluster = await startPostgres();
    env.QUORVANE_TEST_POSTGRES_SOCKET = cluster.socketDir;
  }
  const child = spawn(process.execPath, ['--test', '--test-reporter=spec', ...rest, ...files], { cwd: root, env, stdio: 'inherit' });
  const stop = () => child.kill('SIGTERM');
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  const code = await new Promise((resolve) => child.on('exit', (c, signal) => resolve(c ?? (signal ? 1 : 0))));
  if (cluster) await cluster.stop();
  process.exit(code);
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
