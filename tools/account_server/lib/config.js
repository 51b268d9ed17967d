'use strict';
// The server's settings, from (last wins) its defaults, a JSON config file, environment variables and the command
// line.
//
// Config file (--config FILE or QUORVANE_SERVER_CONFIG), every member optional:
//   {"port": 8787, "host": "127.0.0.1", "data_dir": "/var/lib/quorvane-server",
//    "database": "postgresql://quorvane@/quorvane?host=/run/postgresql",
//    "tls_cert": "/etc/quorvane-server/cert.pem", "tls_key": "/etc/quorvane-server/key.pem",
//    "trusted_proxies": ["127.0.0.1", "10.0.0.0/8"], "metrics_allow": ["127.0.0.1", "::1"],
//    "registration": "open", "workers": 4, "pool_size": 20, "log_requests": false,
//    "limits": {"max_connections_per_address": 256, "headers_timeout_ms": 20000, "request_timeout_ms": 120000}}
// Environment: QUORVANE_SERVER_PORT, _HOST, _DATA_DIR, _DATABASE, _TLS_CERT, _TLS_KEY, _TRUSTED_PROXIES and
// _METRICS_ALLOW (comma-separated), _REGISTRATION, _WORKERS, _POOL_SIZE, _LOG_REQUESTS (1/0),
// _MAX_CONNECTIONS_PER_ADDRESS, _CONFIG.
//
// workers: how many processes serve requests (lib/workers.js); one unless set (each worker is a Node.js process of
// its own, with its own memory and start-up: a deployment that needs more pushes a second than one process serves
// asks for them). SQLite is served by one process (its writers take turns on one file, and its events have no
// way between processes), and more is refused. Test mode keeps one: its hooks (the clock, injected faults, the
// request log) are state of one process. pool_size: the instance's database connections (20), shared out evenly
// among its workers (at least 2 each).

const fs = require('node:fs');


class UsageError extends Error {}

const ENV = {
  port: 'QUORVANE_SERVER_PORT',
  host: 'QUORVANE_SERVER_HOST',
  data_dir: 'QUORVANE_SERVER_DATA_DIR',
  database: 'QUORVANE_SERVER_DATABASE',
  tls_cert: 'QUORVANE_SERVER_TLS_CERT',
  tls_key: 'QUORVANE_SERVER_TLS_KEY',
  trusted_proxies: 'QUORVANE_SERVER_TRUSTED_PROXIES',
  metrics_allow: 'QUORVANE_SERVER_METRICS_ALLOW',
  registration: 'QUORVANE_SERVER_REGISTRATION',
  workers: 'QUORVANE_SERVER_WORKERS',
  pool_size: 'QUORVANE_SERVER_POOL_SIZE',
  log_requests: 'QUORVANE_SERVER_LOG_REQUESTS',
  max_connections_per_address: 'QUORVANE_SERVER_MAX_CONNECTIONS_PER_ADDRESS',
};

const FLAGS = {
  '--port': 'port',
  '--host': 'host',
  '--data-dir': 'data_dir',
  '--database': 'database',
  '--tls-cert': 'tls_cert',
  '--tls-key': 'tls_key',
  '--trusted-proxy': 'trusted_proxies',
  '--metrics-allow': 'metrics_allow',
  '--registration': 'registration',
  '--workers': 'workers',
  '--pool-size': 'pool_size',
  '--max-connections-per-address': 'max_connections_per_address',
  '--config': 'config',
};
const SWITCHES = { '--test-mode': 'test_mode', '--log-requests': 'log_requests' };
const LISTS = new Set(['trusted_proxies', 'metrics_allow']);

function port(text) {
  const value = Number(text);
  if (!/^\d+$/.test(String(text)) || value > 65535) throw new UsageError(`invalid port: ${text}`);
  return value;
}

function count(name, text) {
  const value = Number(text);
  if (!/^\d+$/.test(String(text))) throw new UsageError(`invalid ${name}: ${text}`);
  return value;
}

// Splits argv into the settings it gives and the rest (a subcommand's own words). Throws UsageError.
function parseArgs(argv) {
  const given = {};
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (SWITCHES[arg]) {
      given[SWITCHES[arg]] = true;
    } else if (FLAGS[arg]) {
      if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
      const key = FLAGS[arg];
      const value = argv[++i];
      if (LISTS.has(key)) given[key] = [...(given[key] || []), ...value.split(',')];
      else given[key] = value;
    } else if (arg === '--help' || arg === '-h') {
      throw new UsageError('help');
    } else if (arg.startsWith('--') && !/^--(yes|json|uses|expires-days)$/.test(arg)) {
      throw new UsageError(`unknown argument: ${arg}`);
    } else {
      rest.push(arg);
    }
  }
  return { given, rest };
}

// The settings in force: defaults < config file < environment < command line.
function resolveSettings(given, env = process.env) {
  const settings = { port: 8787, host: '127.0.0.1', registration: 'open', trusted_proxies: [], limits: {} };
  const file = given.config || env.QUORVANE_SERVER_CONFIG;
  if (file) {
    let parsed;
    try {
      parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (err) {
      throw new UsageError(`cannot read the config file ${file}: ${err.message}`);
    }
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw new UsageError(`${file}: not a JSON object`);
    Object.assign(settings, parsed, { limits: { ...settings.limits, ...(parsed.limits || {}) } });
  }
  for (const [key, name] of Object.entries(ENV)) {
    if (env[name] === undefined || env[name] === '') continue;
    settings[key] = LISTS.has(key) ? env[name].split(',') : env[name];
  }
  for (const [key, value] of Object.entries(given)) if (key !== 'config') settings[key] = value;

  settings.port = port(settings.port);
  if (settings.pool_size !== undefined) settings.pool_size = count('pool size', settings.pool_size);
  const postgres = /^postgres(ql)?:\/\//.test(settings.database || '');
  settings.workers = settings.workers === undefined ? 1 : count('worker count', settings.workers);
  if (settings.workers < 1) throw new UsageError('invalid worker count: 0 (at least 1)');
  if (settings.workers > 1 && !postgres) {
    throw new UsageError('several workers need PostgreSQL; an SQLite database is served by one process (workers 1)');
  }
  if (settings.max_connections_per_address !== undefined) {
    settings.limits.max_connections_per_address = count('connection bound', settings.max_connections_per_address);
  }
  settings.log_requests = settings.log_requests === true || settings.log_requests === '1' || settings.log_requests === 'true';
  if (!['open', 'closed', 'invite'].includes(settings.registration)) {
    throw new UsageError(`invalid registration mode: ${settings.registration} (open, closed or invite)`);
  }
  if (Boolean(settings.tls_cert) !== Boolean(settings.tls_key)) throw new UsageError('TLS needs both a certificate and a key file');
  settings.trusted_proxies = (settings.trusted_proxies || []).map((s) => String(s).trim()).filter(Boolean);
  if (settings.metrics_allow) settings.metrics_allow = settings.metrics_allow.map((s) => String(s).trim()).filter(Boolean);
  return settings;
}

module.exports = { parseArgs, resolveSettings, UsageError };
