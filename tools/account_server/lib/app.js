'use strict';
// The request router and the server object the entry point and the tests start.

const http = require('node:http');
const { Store } = require('./store');
const { HttpError, sendJson, sendError } = require('./http_util');

function createAccountServer(options) {
  const store = new Store(options.dataDir);
  store.load();
  const log = options.log || (() => {});

  const routes = [];
  function route(method, pattern, handler) {
    routes.push({ method, pattern, handler });
  }

  route('GET', /^\/health$/, (req, res) => sendJson(res, 200, { status: 'ok' }));

  async function handle(req, res) {
    const url = new URL(req.url, 'http://localhost');
    let pathMatched = false;
    for (const r of routes) {
      const m = r.pattern.exec(url.pathname);
      if (!m) continue;
      pathMatched = true;
      if (r.method !== req.method) continue;
      await r.handler(req, res, { url, params: m.slice(1).map(decodeURIComponent) });
      return;
    }
    if (pathMatched) {
      sendError(res, 405, 'method_not_allowed', `${req.method} is not allowed on ${url.pathname}`);
    } else {
      sendError(res, 404, 'not_found', `no such path: ${url.pathname}`);
    }
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
      if (err instanceof HttpError) {
        if (!res.headersSent) sendError(res, err.status, err.code, err.message, err.extra);
        else res.destroy();
        return;
      }
      // Only the method, path and error text are logged: never a header or a body.
      log(`error: ${req.method} ${req.url.split('?')[0]}: ${err && err.stack ? err.stack : err}`);
      if (!res.headersSent) sendError(res, 500, 'internal_error', 'internal server error');
      else res.destroy();
    });
  });

  return { server, store };
}

module.exports = { createAccountServer };
