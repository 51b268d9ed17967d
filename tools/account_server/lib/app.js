'use strict';
// The server object: state, OPAQUE setup, routing, device authentication, events, test hooks and faults.

const crypto = require('node:crypto');
const http = require('node:http');

const { Store } = require('./store');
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

// The OPAQUE module (WebAssembly) is loaded on first use, so that a server that only syncs starts fast.
let opaqueModule;
function loadOpaque() {
  if (!opaqueModule) opaqueModule = require('@serenity-kit/opaque');
  return opaqueModule;
}

// options: dataDir (required), testMode (enables /test/), log (line sink for diagnostics), now (clock in ms),
// onStorageFailure(err) (a journal could not be written: what is in memory is no longer on disk),
// compactAfterBytes (the least an account journal grows before it is compacted).
async function createAccountServer(options) {
  const log = options.log || (() => {});
  const store = new Store(options.dataDir, {
    log,
    compactAfterBytes: options.compactAfterBytes,
    onFailure: (err) => {
      log(`cannot write the state: ${err.message}`);
      if (options.onStorageFailure) options.onStorageFailure(err);
    },
  });
  store.load();
  const clock = options.now || (() => Date.now());
  let frozenAt;
  const now = () => (frozenAt === undefined ? clock() : frozenAt);

  if (!store.state.unknown_salt_key) {
    store.state.unknown_salt_key = crypto.randomBytes(32).toString('base64');
    await store.saveServer();
  }

  const ctx = {
    store,
    now,
    // Test mode only: stops the clock at `ms`, or lets it run again when undefined.
    setClock(ms) {
      frozenAt = ms;
    },
    log,
    get opaque() {
      return loadOpaque().server;
    },
    // Makes the OPAQUE module ready, and the server setup once per data directory.
    async ensureOpaque() {
      const opaque = loadOpaque();
      await opaque.ready;
      // Nothing made with the setup may be acknowledged before the setup itself is on disk.
      if (!store.state.server_setup) {
        store.state.server_setup = opaque.server.createSetup();
        await store.saveServer();
      } else {
        await store.serverDurable();
      }
    },
    faults: new Faults(),
    // Registers a password for OPAQUE sign-in entirely on the server (test accounts only), with the same key
    // stretching the desktop client uses.
    registerOpaquePassword(accountId, password) {
      const opaque = loadOpaque();
      const { clientRegistrationState, registrationRequest } = opaque.client.startRegistration({ password });
      const { registrationResponse } = opaque.server.createRegistrationResponse({
        serverSetup: store.state.server_setup,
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
  ctx.deviceAuth = new DeviceAuth(store, { now });
  ctx.events = new EventHub(ctx);
  ctx.vaults = new Vaults(ctx);
  ctx.accounts = new Accounts(ctx);
  ctx.avatars = new Avatars(ctx);

  // A route's options: bodyLimit (bytes, SMALL_BODY_LIMIT when not given) and tokenBeforeBody (the request's
  // device token is checked before its body is read).
  const routes = [];
  const route = (method, pattern, handler, routeOptions = {}) =>
    routes.push({ method, pattern, handler, bodyLimit: SMALL_BODY_LIMIT, ...routeOptions });
  route('GET', /^health$/, (req, res) => sendJson(res, 200, { status: 'ok' }));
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
      requireJsonContent(req);
      if (r.tokenBeforeBody) ctx.deviceAuth.tokenHolder(req);
      const rawBody = await readBody(req, r.bodyLimit);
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

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
      dropUnreadBody(req);
      if (err instanceof HttpError) {
        if (!res.headersSent) sendError(res, err.status, err.code, err.message, err.extra);
        else res.destroy();
        return;
      }
      // Only the method, the path and the error are logged: never a header or a body, which may hold tokens,
      // signatures or OPAQUE messages.
      log(`error: ${req.method} ${req.url.split('?')[0]}: ${err && err.stack ? err.stack : err}`);
      if (!res.headersSent) sendError(res, 500, 'internal_error', 'internal server error');
      else res.destroy();
    });
  });

  // Idle keep-alive connections stay open longer than a client's pause between sync passes, so a reused
  // connection is not closed under a request that is just being sent.
  server.keepAliveTimeout = 65000;
  server.headersTimeout = 66000;

  return {
    server,
    store,
    ctx,
    // Ends the event streams and waits for every queued write.
    async close() {
      ctx.events.close();
      await store.close();
    },
  };
}

module.exports = { createAccountServer };
