#!/usr/bin/env node
'use strict';
// Quorvane's stand-in account server: the account, sync and event endpoints the desktop client speaks, for tests and
// for local runs.
//
// Run it:
//   npm ci                                   # once, in this directory (scripts/install does it)
//   node server.js --port 8787 --data-dir ./data
//
// Options:
//   --port N         port to listen on; 0 picks a free one (default 8787)
//   --host H         address to listen on (default 127.0.0.1; keep it on loopback)
//   --data-dir DIR   where the state lives (created if missing; required): one journal per account under
//                    accounts/, the server's own settings in server.journal (lib/store.js)
//   --test-mode      make the test-only hooks under /test/ reachable (never on by default: they bypass sign-in)
//
// When listening it prints exactly one line to stdout, "listening on http://HOST:PORT/", and nothing else ever goes
// to stdout (test fixtures read the port from that line). Diagnostics go to stderr; no password, token, signature
// or sealed blob is ever written there. A request is answered only once what it changed is on disk, so a kill at
// any moment loses nothing acknowledged; SIGTERM or SIGINT closes it once queued writes are done. A write that fails
// ends the process with status 1: going on would acknowledge changes that are not on disk.
//
// Endpoints (JSON; byte strings as arrays of numbers, UUIDs lower-case hyphenated, times RFC 3339):
//   GET  /health
//   GET  /auth/params, /auth/params/{identifier}           key-derivation costs (and the account's salt)
//   POST /auth/register/start, /auth/register/finish       OPAQUE registration, then the login success
//   POST /auth/login/start, /auth/login/finish             OPAQUE login, then the login success or {"mfa_state_id"}
//   POST /auth/login/totp                                  the TOTP step
//   POST /auth/password-reset/start, .../finish            reset token + OPAQUE registration (device-signed)
//   POST /auth/device/refresh                              a new device token (device-signed)
//   POST /vaults/push, GET /vaults/pull/{vault}/{version}, POST /vaults/ack   sync (device-signed)
//   GET  /events/stream                                    server-sent events: vault_changed, profile (device-signed)
// Device-signed requests carry the bearer device token and an ECDSA P-256 signature over the canonical request text
// (lib/device_auth.js); a bad, stale or replayed signature gets 401, a revoked device 403.
// Request bodies are JSON (415 otherwise) of at most 64 KiB, 32 MiB for a push (413 beyond; lib/http_util.js).
// Test mode adds /test/... hooks (lib/test_hooks.js).

const { createAccountServer } = require('./lib/app');

function usage(message) {
  process.stderr.write(`account_server: ${message}\n`);
  process.stderr.write('usage: node server.js --data-dir DIR [--port N] [--host H] [--test-mode]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const options = { port: 8787, host: '127.0.0.1', dataDir: null, testMode: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${arg} needs a value`);
      return argv[++i];
    };
    switch (arg) {
      case '--port': {
        const text = value();
        const port = Number(text);
        if (!/^\d+$/.test(text) || port > 65535) usage(`invalid port: ${text}`);
        options.port = port;
        break;
      }
      case '--host':
        options.host = value();
        break;
      case '--data-dir':
        options.dataDir = value();
        break;
      case '--test-mode':
        options.testMode = true;
        break;
      case '--help':
      case '-h':
        usage('help');
        break;
      default:
        usage(`unknown argument: ${arg}`);
    }
  }
  if (!options.dataDir) usage('--data-dir is required');
  return options;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const log = (line) => process.stderr.write(`account_server: ${line}\n`);
  let app;
  try {
    app = await createAccountServer({ ...options, log, onStorageFailure: () => process.exit(1) });
  } catch (err) {
    log(`cannot start: ${err.message}`);
    process.exit(1);
  }
  const { server } = app;
  if (options.testMode) log('test mode: the /test/ hooks are enabled');
  server.on('error', (err) => {
    log(`cannot listen on ${options.host}:${options.port}: ${err.message}`);
    process.exit(1);
  });
  server.listen(options.port, options.host, () => {
    const { address, port } = server.address();
    const host = address.includes(':') ? `[${address}]` : address;
    process.stdout.write(`listening on http://${host}:${port}/\n`);
  });

  let closing = false;
  const shutdown = async () => {
    if (closing) return;
    closing = true;
    // Event streams end cleanly first; keep-alive connections would then hold close() open.
    const written = app.close();
    const closed = new Promise((resolve) => server.close(resolve));
    server.closeAllConnections();
    await written;
    await closed;
    process.exit(0);
  };
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
}

main();
