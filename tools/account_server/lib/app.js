'use strict';
// The server object: storage, OPAQUE setup, routing, device authentication, events, limits, metrics, test hooks and
// faults.

const crypto = require('node:crypto');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');

const { Storage } = require('./storage');
const { StorageError } = require('./storage/errors');
const { importJournals } = require('./journal_import');
const {
  HttpError,
  sendJson,
  sendJsonText,
  sendError,
  readBody,
  dropUnreadBody,
  requireJsonContent,
  parseJsonBody,
  SMALL_BODY_LIMIT,
  PUSH_BODY_LIMIT,
} = require('./http_util');
const { DeviceAuth, CLIENT_PROTOCOL } = require('./device_auth');
const { Accounts } = require('./accounts');
const { Vaults } = require('./vaults');
const { EventHub } = require('./events');
const { TestHooks } = require('./test_hooks');
const { Faults } = require('./faults');
const { Avatars } = require('./avatars');
const { Metrics } = require('./metrics');
const { instanceMetrics, answerSnapshots } = require('./workers');

// The OPAQUE module (WebAssembly) is loaded on first use, so that a server that only syncs starts fast.
let opaqueModule;
function loadOpaque() {
  if (!opaqueModule) opaqueModule = require('@serenity-kit/opaque');
  return opaqueModule;
}

const DEFAULT_LIMITS = {
  // Open connections of one client address (trusted proxies have none); 0: no bound.
  max_connections_per_address: 256,
  // From a request's first byte to the end of its headers, and to the end of its body.
  headers_timeout_ms: 20000,
  request_timeout_ms: 120000,
  // Idle keep-alive connections stay open longer than a client's pause between sync passes, so a reused connection
  // is not closed under a request that is just being sent.
  keep_alive_timeout_ms: 65000,
};
const MAINTENANCE_MS = 60 * 1000;

// A set of addresses and subnets ("10.0.0.0/8", "::1") to match client addresses against.
function addressList(entries = []) {
  const list = new net.BlockList();
  for (const entry of entries) {
    const [address, bits] = String(entry).trim().split('/');
    const type = net.isIPv6(address) ? 'ipv6' : 'ipv4';
    if (!net.isIP(address)) throw new Error(`not an address: ${entry}`);
    if (bits === undefined) list.addAddress(address, type);
    else list.addSubnet(address, Number(bits), type);
  }
  return list;
}

function plainAddress(address) {
  return address && address.startsWith('::ffff:') ? address.slice(7) : address || '';
}

function matches(list, address) {
  if (!address || !net.isIP(address)) return false;
  return list.check(address, net.isIPv6(address) ? 'ipv6' : 'ipv4');
}

// A route's name for metrics and logs: its pattern without the regular expression syntax.
function routeName(pattern) {
  return pattern.source
    .replace(/^\^|\$$/g, '')
    .replace(/\\\//g, '/')
    .replace(/\([^)]*\)/g, ':p');
}

// options: dataDir (the SQLite file's directory, and where journals of the earlier format are found), database (a
// postgres:// URL or an SQLite file; the data directory's own file when not given), testMode (enables /test/),
// log(record) (structured diagnostics), now (clock in ms), tls ({ cert, key } PEM: serve HTTPS),
// trustedProxies (addresses whose X-Forwarded-For and X-Forwarded-Proto are believed), metricsAllow (client
// addresses that may read /metrics; loopback when not given), limits (see DEFAULT_LIMITS), registration (the mode
// while the database has none set), instanceId, poolSize (PostgreSQL connections), workers (how many processes
// serve the instance: each bounds a client address to its share of the connections).
async function createAccountServer(options) {
  const log = options.log || (() => {});
  const storage = await Storage.open({ database: options.database, dataDir: options.dataDir, log, poolSize: options.poolSize });
  try {
    await importJournals(storage, options.dataDir, log);
  } catch (err) {
    await storage.close();
    throw err;
  }
  const clock = options.now || (() => Date.now());
  let frozenAt;
  const now = () => (frozenAt === undefined ? clock() : frozenAt);
  const trusted = addressList(options.trustedProxies || []);
  const metricsAllow = addressList(options.metricsAllow || ['127.0.0.1', '::1']);
  const limits = { ...DEFAULT_LIMITS, ...(options.limits || {}) };

  const unknownSaltKey = await storage.initSetting('unknown_salt_key', crypto.randomBytes(32).toString('base64'));
  const ctx = {
    storage,
    now,
    instanceId: options.instanceId || crypto.randomUUID(),
    defaultRegistration: options.registration || 'open',
    config: (await storage.setting('config')) || {},
    secrets: { unknownSaltKey: Buffer.from(unknownSaltKey, 'base64'), serverSetup: (await storage.setting('server_setup')) || null },
    metrics: new Metrics(),
    // Test mode only: stops the clock at `ms`, or lets it run again when undefined.
    setClock(ms) {
      frozenAt = ms;
    },
    log,
    get opaque() {
      return loadOpaque().server;
    },
    // Makes the OPAQUE module ready, and the server setup once per database (the first instance's, if several
    // start at once).
    async ensureOpaque() {
      const opaque = loadOpaque();
      await opaque.ready;
      if (!ctx.secrets.serverSetup) ctx.secrets.serverSetup = await storage.initSetting('server_setup', opaque.server.createSetup());
    },
    faults: new Faults(),
    // The client's address: the peer's, or what a trusted proxy says it forwarded (the nearest address in
    // X-Forwarded-For that is not itself a trusted proxy).
    clientAddress(req) {
      if (req.clientAddress !== undefined) return req.clientAddress;
      let address = plainAddress(req.socket.remoteAddress);
      const forwarded = req.headers['x-forwarded-for'];
      if (forwarded && matches(trusted, address)) {
        const hops = String(forwarded).split(',').map((h) => plainAddress(h.trim()));
        while (hops.length > 0 && matches(trusted, address)) address = hops.pop();
      }
      req.clientAddress = address;
      return address;
    },
    // Registers a password for OPAQUE sign-in entirely on the server (test accounts only), with the same key
    // stretching the desktop client uses.
    registerOpaquePassword(accountId, password) {
      const opaque = loadOpaque();
      const { clientRegistrationState, registrationRequest } = opaque.client.startRegistration({ password });
      const { registrationResponse } = opaque.server.createRegistrationResponse({
        serverSetup: ctx.secrets.serverSetup,
        userIdentifier: accountId,
        registrationRequest,
      });
      return opaque.client.finishRegistration({
        clientRegistrationState,
        registrationResponse,
        password,
        keyStretching: 'memory-constrained',
      }).registrationRecord;
    },
  };
  ctx.deviceAuth = new DeviceAuth(ctx);
  ctx.events = new EventHub(ctx);
  ctx.vaults = new Vaults(ctx);
  ctx.accounts = new Accounts(ctx);
  ctx.avatars = new Avatars(ctx);
  await storage.listen((text) => ctx.events.receive(text));

  const metrics = ctx.metrics;
  metrics.describe('quorvane_requests_total', 'Requests answered, by route and status.');
  metrics.describe('quorvane_pushes_total', 'Pushes that changed a vault.');
  metrics.describe('quorvane_failed_sign_ins_total', 'Sign-in finishes refused for a wrong password or unknown name.');
  metrics.describe('quorvane_storage_errors_total', 'Requests answered 503 because the database failed.');
  metrics.gauge('quorvane_event_streams', 'Open event streams.', () => ctx.events.count());
  let connections = 0;
  metrics.gauge('quorvane_connections', 'Open client connections.', () => connections);

  // A route's options: bodyLimit (bytes, SMALL_BODY_LIMIT when not given), tokenBeforeBody (the request's device
  // token is checked before its body is read) and rememberedTokens (a function: true when the handler may take a
  // remembered token holder, DeviceAuth.rememberedHolder, for a small body).
  const routes = [];
  const route = (method, pattern, handler, routeOptions = {}) =>
    routes.push({ method, pattern, handler, name: routeName(pattern), bodyLimit: SMALL_BODY_LIMIT, ...routeOptions });
  route('GET', /^health$/, (req, res) => sendJson(res, 200, { status: 'ok' }));
  route('GET', /^healthz$/, async (req, res) => {
    try {
      await storage.ping();
    } catch {
      sendJson(res, 503, { status: 'unavailable', database: 'unreachable' });
      return;
    }
    sendJson(res, 200, { status: 'ok', database: 'ok' });
  });
  answerSnapshots(metrics);
  route('GET', /^metrics$/, async (req, res) => {
    if (!matches(metricsAllow, ctx.clientAddress(req))) throw new HttpError(403, 'forbidden', 'metrics are not served to this address');
    const body = Buffer.from(await instanceMetrics(metrics));
    res.writeHead(200, { 'content-type': 'text/plain; version=0.0.4; charset=utf-8', 'content-length': body.length, 'cache-control': 'no-store' });
    res.end(body);
  });
  ctx.accounts.register(route);
  ctx.vaults.register(route);
  ctx.events.register(route);
  ctx.avatars.register(route);
  if (options.testMode) new TestHooks(ctx).register(route);

  // In test mode, what each API request carried (never the values of secrets), for tests of the client's headers.
  const requestLog = [];
  ctx.requestLog = requestLog;
  function recordRequest(req, res) {
    const h = req.headers;
    res.on('finish', () => {
      requestLog.push({
        method: req.method,
        target: req.url,
        status: res.statusCode,
        content_type: h['content-type'] ?? null,
        client: h['x-quorvane-client'] ?? null,
        client_version: h['x-quorvane-client-version'] ?? null,
        client_protocol: h['x-quorvane-client-protocol'] ?? null,
        has_authorization: h['authorization'] !== undefined,
        has_device_signature: h['x-quorvane-device-signature'] !== undefined,
        device_id: req.authenticatedDeviceId ?? null,
        // Only while a test asked for it (a test proving what never reaches the server): the body as received.
        ...(ctx.captureRequestBodies ? { body: req.receivedBody ? req.receivedBody.toString('utf8') : '' } : {}),
      });
      if (requestLog.length > 1000) requestLog.shift();
    });
  }

  async function handle(req, res) {
    // Routing ignores extra leading slashes (a base URL ending in "/" joined with "/path"); signatures still
    // cover the target exactly as sent.
    let url;
    try {
      url = new URL(req.url.replace(/^\/+/, '/'), 'http://localhost');
    } catch {
      throw new HttpError(400, 'invalid_request_target', 'the request target is not a valid URL');
    }
    const path = url.pathname.replace(/^\//, '');
    if (options.testMode && !path.startsWith('test/')) recordRequest(req, res);

    const protocol = req.headers['x-quorvane-client-protocol'];
    if (protocol !== undefined && protocol !== CLIENT_PROTOCOL) {
      throw new HttpError(400, 'unsupported_client_protocol', `client protocol ${protocol} is not supported`);
    }

    if (!path.startsWith('test/')) {
      const fault = ctx.faults.take(req.method, path);
      if (fault) {
        if (fault.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
        if (fault.drop === 'before') {
          req.socket.destroy();
          return;
        }
        if (fault.status !== undefined) {
          await readBody(req, PUSH_BODY_LIMIT);
          if (fault.rawBody !== undefined) sendJsonText(res, fault.status, fault.rawBody);
          else sendJson(res, fault.status, fault.body !== undefined ? fault.body : { code: 'injected_fault', message: `injected status ${fault.status}` });
          return;
        }
        if (fault.drop === 'after') {
          // The request is handled in full; only the reply never arrives.
          res.writeHead = () => res;
          res.write = () => true;
          res.end = () => req.socket.destroy();
        }
      }
    }

    let pathMatched = false;
    for (const r of routes) {
      const m = r.pattern.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (r.method !== req.method) continue;
      req.routeName = r.name;
      requireJsonContent(req);
      let bodyLimit = r.bodyLimit;
      if (r.tokenBeforeBody) {
        // A body no larger than any request may send is read on a token this process has seen before, unchecked
        // yet, where the route's write checks the token itself (rememberedTokens): one round trip to the database
        // fewer. A larger body is read only once the token was found good.
        const declared = req.headers['content-length'];
        const small = declared !== undefined && Number(declared) <= SMALL_BODY_LIMIT;
        req.tokenHolder = (small && r.rememberedTokens && r.rememberedTokens() && ctx.deviceAuth.rememberedHolder(req)) || (await ctx.deviceAuth.tokenHolder(req));
        if (req.tokenHolder.remembered) bodyLimit = SMALL_BODY_LIMIT;
      }
      const rawBody = await readBody(req, bodyLimit);
      req.receivedBody = rawBody;
      let parsed;
      // Node's parser refuses raw non-ASCII bytes in a request target, so a client sends such an identifier
      // percent-encoded; a "%" that is not an escape is taken as it stands.
      const params = m.slice(1).map((p) => {
        try {
          return decodeURIComponent(p);
        } catch {
          return p;
        }
      });
      await r.handler(req, res, {
        url,
        params,
        rawBody,
        get body() {
          if (parsed === undefined) parsed = rawBody.length === 0 ? {} : parseJsonBody(rawBody);
          return parsed;
        },
      });
      return;
    }
    if (pathMatched) throw new HttpError(405, 'method_not_allowed', `${req.method} is not allowed on /${path}`);
    throw new HttpError(404, 'not_found', `no such path: /${path}`);
  }

  // Only the method, the route, the status, the time and the client address are logged: never a header, a query or
  // a body, which may hold tokens, signatures, OPAQUE messages or sealed items.
  function observe(req, res, started) {
    res.on('finish', () => {
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      const name = req.routeName || 'unmatched';
      metrics.count('quorvane_requests_total', { route: name, status: res.statusCode });
      if (name !== 'events/stream') metrics.observeRequest(name, seconds);
      if (options.logRequests) {
        log({ level: 'info', msg: 'request', method: req.method, route: name, status: res.statusCode, ms: Math.round(seconds * 1000), client: ctx.clientAddress(req) });
      }
    });
  }

  const onRequest = (req, res) => {
    observe(req, res, process.hrtime.bigint());
    handle(req, res).catch((err) => {
      dropUnreadBody(req);
      if (err instanceof HttpError) {
        if (!res.headersSent) sendError(res, err.status, err.code, err.message, err.extra, err.headers);
        else res.destroy();
        return;
      }
      if (err instanceof StorageError) {
        // The transaction was rolled back: nothing of the request is kept, and the client may try again.
        metrics.count('quorvane_storage_errors_total');
        log({ level: 'error', msg: 'database failure', method: req.method, route: req.routeName || 'unmatched', error: err.message });
        if (!res.headersSent) sendError(res, 503, 'storage_unavailable', 'The server cannot reach its database; try again later.');
        else res.destroy();
        return;
      }
      log({ level: 'error', msg: 'request failed', method: req.method, route: req.routeName || 'unmatched', error: err && err.stack ? err.stack : String(err) });
      if (!res.headersSent) sendError(res, 500, 'internal_error', 'internal server error');
      else res.destroy();
    });
  };

  const server = options.tls ? https.createServer({ cert: options.tls.cert, key: options.tls.key }, onRequest) : http.createServer(onRequest);
  server.keepAliveTimeout = limits.keep_alive_timeout_ms;
  server.headersTimeout = limits.headers_timeout_ms;
  server.requestTimeout = limits.request_timeout_ms;

  // Connections per client address (the peer's: a trusted proxy is not bounded). Connections are dealt to the
  // workers in turn, so each worker holds an address to its even share of the bound.
  const perAddress = new Map();
  const addressBound = Math.ceil(limits.max_connections_per_address / (options.workers || 1));
  server.on('connection', (socket) => {
    connections += 1;
    const address = plainAddress(socket.remoteAddress);
    socket.on('close', () => {
      connections -= 1;
    });
    if (!limits.max_connections_per_address || matches(trusted, address)) return;
    const held = (perAddress.get(address) || 0) + 1;
    perAddress.set(address, held);
    socket.on('close', () => {
      const left = perAddress.get(address) - 1;
      if (left === 0) perAddress.delete(address);
      else perAddress.set(address, left);
    });
    if (held > addressBound) socket.destroy();
  });

  // Nonces and failed sign-ins that no longer matter are forgotten now and then.
  const maintenance = setInterval(() => {
    Promise.all([ctx.deviceAuth.pruneNonces(), storage.pruneThrottle(now() - 2 * 3600 * 1000)]).catch((err) =>
      log({ level: 'warn', msg: 'database maintenance failed', error: err.message }),
    );
  }, MAINTENANCE_MS);
  maintenance.unref();

  return {
    server,
    storage,
    ctx,
    // Ends the event streams and closes the database.
    async close() {
      clearInterval(maintenance);
      ctx.events.close();
      await storage.close();
    },
  };
}

module.exports = { createAccountServer, addressList };
