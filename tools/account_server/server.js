#!/usr/bin/env node
'use strict';
// Quorvane's account server: the account, sync and event endpoints the desktop client speaks, on SQLite (one file,
// the default) or PostgreSQL (several instances on one database).
//
//   node server.js [serve] [options]          serve (the default command)
//   node server.js migrate [options]          bring the database schema up to date (serve does it too)
//   node server.js backup FILE|-              every row, as JSON lines (holds the server's secrets: keep it safe)
//   node server.js restore FILE|-             into an empty database (of either kind)
//   node server.js accounts list [--json]
//   node server.js accounts disable|enable ID|NAME|EMAIL
//   node server.js accounts delete ID|NAME|EMAIL --yes
//   node server.js registration [open|closed|invite]   show or set who may sign up
//   node server.js invite create [--uses N] [--expires-days D]
//
// Options (also from a config file and the environment: lib/config.js):
//   --data-dir DIR       where the SQLite database lives (created if missing), and where journals of the earlier
//                        format are found and moved into the database on first start
//   --database URL       postgresql://... for PostgreSQL, or an SQLite file; default DIR/account_server.sqlite
//   --port N, --host H   where to listen (default 127.0.0.1:8787; 0 picks a free port)
//   --tls-cert FILE, --tls-key FILE   serve HTTPS with this certificate chain and key (PEM)
//   --trusted-proxy ADDR[/BITS]       believe X-Forwarded-For from this reverse proxy (repeatable)
//   --metrics-allow ADDR[/BITS]       who may read /metrics (default loopback)
//   --registration MODE  the sign-up mode until one is set with the registration command
//   --workers N          processes serving requests (PostgreSQL only; default 1; lib/workers.js)
//   --log-requests       one log line per request (method, route, status, time, client address)
//   --test-mode          make the test-only hooks under /test/ reachable (never on by default: they bypass sign-in)
//   --config FILE        a JSON config file
//
// When listening it prints exactly one line to stdout, "listening on http(s)://HOST:PORT/", and nothing else ever
// goes to stdout (test fixtures read the port from that line). Diagnostics go to stderr as JSON lines; no password,
// token, signature or sealed blob is ever written there. A request is answered only once what it changed is
// committed, so a kill at any moment loses nothing acknowledged; SIGTERM or SIGINT closes it.
//
// Endpoints (JSON; byte strings as arrays of numbers, UUIDs lower-case hyphenated, times RFC 3339):
//   GET  /health, /healthz (checks the database), /metrics (Prometheus text)
//   GET  /server-info                                      {"registration": "open" | "closed" | "invite"}
//   GET  /auth/params, /auth/params/{identifier}           key-derivation costs (and the account's salt)
//   POST /auth/register/start, /auth/register/finish       OPAQUE registration (optional "invite_code"), then the
//                                                          login success; 403 registration_closed, invite_required,
//                                                          invite_invalid
//   POST /auth/login/start, /auth/login/finish             OPAQUE login, then the login success or {"mfa_state_id"}
//   POST /auth/login/totp                                  the TOTP step
//   POST /auth/password-reset/start, .../finish            reset token + OPAQUE registration (device-signed)
//   POST /auth/device/refresh                              a new device token (device-signed)
//   POST /vaults/push, GET /vaults/pull/{vault}/{version}, POST /vaults/ack   sync (device-signed)
//   GET  /events/stream                                    server-sent events: vault_changed, profile (device-signed)
// Device-signed requests carry the bearer device token and an ECDSA P-256 signature over the canonical request text
// (lib/device_auth.js); a bad, stale or replayed signature gets 401, a revoked device 403.
// Request bodies are JSON (415 otherwise) of at most 64 KiB, 32 MiB for a push (413 beyond; lib/http_util.js).
// A database failure is answered 503 and leaves nothing of the request behind.
// Test mode adds /test/... hooks (lib/test_hooks.js).

const MIN_NODE = [22, 5];
const [major, minor] = process.versions.node.split('.').map(Number);
if (major < MIN_NODE[0] || (major === MIN_NODE[0] && minor < MIN_NODE[1])) {
  process.stderr.write(
    `account_server: Node.js ${MIN_NODE.join('.')} or later is needed (its built-in SQLite); this is ${process.version}. ` +
      'Run scripts/install.\n',
  );
  process.exit(1);
}

const fs = require('node:fs');
const { parseArgs, resolveSettings, UsageError } = require('./lib/config');

const USAGE =
  'usage: node server.js [serve|migrate|backup FILE|restore FILE|accounts list|disable|enable|delete|' +
  'registration [MODE]|invite create] [--data-dir DIR | --database URL] [--port N] [--host H] [--workers N] [--config FILE] ' +
  '[--tls-cert FILE --tls-key FILE] [--trusted-proxy ADDR] [--test-mode]';

function usage(message) {
  process.stderr.write(`account_server: ${message}\n${USAGE}\n`);
  process.exit(2);
}

// One JSON line per record on stderr.
function log(record) {
  const line = typeof record === 'string' ? { level: 'info', msg: record } : record;
  process.stderr.write(`${JSON.stringify({ time: new Date().toISOString(), ...line })}\n`);
}

// Workers still finishing requests this long after SIGTERM have their connections cut.
const STOP_GRACE_MS = 25000;

async function serve(settings) {
  const { runPrimary, workerIndex, isPrimaryOf } = require('./lib/workers');
  const announce = ({ address, port }) => {
    const host = address.includes(':') ? `[${address}]` : address;
    process.stdout.write(`listening on ${settings.tls_cert ? 'https' : 'http'}://${host}:${port}/\n`);
  };
  if (isPrimaryOf(settings.workers)) {
    // What is done once per database, before any worker starts: the schema brought up to date and the journals of
    // the earlier format moved in (workers doing it at once would race on the same files).
    try {
      const { Storage } = require('./lib/storage');
      const { importJournals } = require('./lib/journal_import');
      const storage = await Storage.open({ database: settings.database, dataDir: settings.data_dir, log, poolSize: 1 });
      try {
        await importJournals(storage, settings.data_dir, log);
      } finally {
        await storage.close();
      }
    } catch (err) {
      log({ level: 'error', msg: `cannot start: ${err.message}` });
      process.exit(1);
    }
    runPrimary({
      count: settings.workers,
      log,
      announce(address) {
        announce(address);
        log({ level: 'info', msg: 'serving', workers: settings.workers, tls: Boolean(settings.tls_cert), port: address.port });
      },
    });
    return;
  }
  const index = workerIndex();
  const own = index === null ? log : (record) => log({ ...(typeof record === 'string' ? { level: 'info', msg: record } : record), worker: index });

  const { createAccountServer } = require('./lib/app');
  const { DEFAULT_POOL_SIZE } = require('./lib/storage/postgres_driver');
  let tls;
  if (settings.tls_cert) {
    try {
      tls = { cert: fs.readFileSync(settings.tls_cert), key: fs.readFileSync(settings.tls_key) };
    } catch (err) {
      own({ level: 'error', msg: `cannot read the TLS files: ${err.message}` });
      process.exit(1);
    }
  }
  let app;
  try {
    app = await createAccountServer({
      dataDir: settings.data_dir,
      database: settings.database,
      testMode: Boolean(settings.test_mode),
      tls,
      trustedProxies: settings.trusted_proxies,
      metricsAllow: settings.metrics_allow,
      registration: settings.registration,
      // The instance's connections are shared out among its workers: more connections than that only made the
      // database's backends contend (measured: four workers of 20 each pushed a quarter of what four of 5 did).
      poolSize: Math.max(2, Math.ceil((settings.pool_size ?? DEFAULT_POOL_SIZE) / settings.workers)),
      limits: settings.limits,
      logRequests: settings.log_requests,
      workers: settings.workers,
      log: own,
    });
  } catch (err) {
    own({ level: 'error', msg: `cannot start: ${err.message}` });
    process.exit(1);
  }
  const { server } = app;
  if (settings.test_mode) own({ level: 'warn', msg: 'test mode: the /test/ hooks are enabled' });
  server.on('error', (err) => {
    own({ level: 'error', msg: `cannot listen on ${settings.host}:${settings.port}: ${err.message}` });
    process.exit(1);
  });
  server.listen(settings.port, settings.host, () => {
    const address = server.address();
    if (index === null) announce(address);
    own({ level: 'info', msg: 'serving', database: app.storage.describe(), tls: Boolean(tls), port: address.port });
  });

  let closing = false;
  const shutdown = async () => {
    if (closing) return;
    closing = true;
    // No new connection is taken; event streams end cleanly (the clients reconnect elsewhere or later); requests
    // under way finish and their connections close once idle. The database closes when the last one is answered.
    own({ level: 'info', msg: 'stopping: finishing the requests under way' });
    app.ctx.events.close();
    const closed = new Promise((resolve) => server.close(resolve));
    server.closeIdleConnections();
    const sweep = setInterval(() => server.closeIdleConnections(), 50);
    const cut = setTimeout(() => server.closeAllConnections(), STOP_GRACE_MS);
    await closed;
    clearInterval(sweep);
    clearTimeout(cut);
    await app.close();
    process.exit(0);
  };
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
}

async function main() {
  let parsed;
  let settings;
  try {
    parsed = parseArgs(process.argv.slice(2));
    settings = resolveSettings(parsed.given);
  } catch (err) {
    if (err instanceof UsageError) usage(err.message);
    throw err;
  }
  const [command = 'serve', ...words] = parsed.rest;
  if (!settings.data_dir && !settings.database) usage('--data-dir is required (or --database)');
  if (command === 'serve') {
    if (words.length > 0) usage(`unknown argument: ${words[0]}`);
    return serve(settings);
  }
  const { runAdmin } = require('./lib/admin');
  try {
    await runAdmin(command, words, settings, process.argv.slice(2));
  } catch (err) {
    if (err instanceof UsageError) usage(err.message);
    process.stderr.write(`account_server: ${err.message}\n`);
    process.exit(1);
  }
}

main();
