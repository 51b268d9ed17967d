'use strict';
// Small helpers for JSON over node:http: replies, error bodies and bounded body reading.

// Request body limits, checked before a byte is kept, and before anything is parsed. Every request except a push
// carries a few JSON members (the largest, a sign-up start, stays under 25 KiB): 64 KiB. A push carries a device's
// whole outbox in one request: 32 MiB, about 8 MiB of sealed item blobs once written as JSON numbers (10,000 items
// of 800 bytes each, say, with room to spare). A push is read only after its device token was found valid.
const SMALL_BODY_LIMIT = 64 * 1024;
const PUSH_BODY_LIMIT = 32 * 1024 * 1024;

class HttpError extends Error {
  // extra: more members of the error body; headers: more reply headers (Retry-After, say).
  constructor(status, code, message, extra, headers) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra;
    this.headers = headers;
  }
}

function sendJson(res, status, value, headers = {}) {
  sendJsonText(res, status, JSON.stringify(value), headers);
}

// Sends JSON made by the caller, as text or bytes.
function sendJsonText(res, status, text, headers = {}) {
  const body = Buffer.isBuffer(text) ? text : Buffer.from(text);
  res.writeHead(status, {
    'content-type': 'application/json',
    'content-length': body.length,
    'cache-control': 'no-store',
    ...headers,
  });
  res.end(body);
}

// The readable error body every failing endpoint answers with.
function sendError(res, status, code, message, extra, headers) {
  sendJson(res, status, { code, message, ...(extra || {}) }, headers);
}

function sendNoContent(res) {
  res.writeHead(204, { 'cache-control': 'no-store' });
  res.end();
}

function payloadTooLarge(limit) {
  return new HttpError(413, 'payload_too_large', `the request body is larger than ${limit} bytes`);
}

function hasBody(req) {
  const length = req.headers['content-length'];
  return (length !== undefined && Number(length) !== 0) || req.headers['transfer-encoding'] !== undefined;
}

// A request refused before its body arrived in full: the rest of the body is read and dropped, so that a client
// still sending gets the reply instead of a reset connection. Within bounds: past LINGER_BYTES or LINGER_MS the
// connection is closed.
const LINGER_BYTES = 64 * 1024 * 1024;
const LINGER_MS = 5000;
function dropUnreadBody(req) {
  if (!hasBody(req) || req.complete) return;
  let dropped = 0;
  const timer = setTimeout(() => req.socket.destroy(), LINGER_MS);
  const done = () => clearTimeout(timer);
  req.removeAllListeners('data');
  req.on('data', (chunk) => {
    dropped += chunk.length;
    if (dropped > LINGER_BYTES) req.socket.destroy();
  });
  req.on('end', done);
  req.on('close', done);
  req.resume();
}

// Collects the raw request body, up to `limit` bytes. The raw bytes matter: the device signature covers exactly
// what was sent. A declared length over the limit is refused before reading; a body that grows past it while
// arriving stops being read at that point.
function readBody(req, limit = SMALL_BODY_LIMIT) {
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) > limit) return Promise.reject(payloadTooLarge(limit));
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    const onData = (chunk) => {
      size += chunk.length;
      if (size > limit) {
        req.off('data', onData);
        req.pause();
        chunks.length = 0;
        reject(payloadTooLarge(limit));
        return;
      }
      chunks.push(chunk);
    };
    req.on('data', onData);
    req.on('end', () => {
      if (size <= limit) resolve(Buffer.concat(chunks));
    });
    req.on('error', reject);
  });
}

// Request bodies are JSON: a request that declares another media type, or sends a body without declaring one, is
// refused before its body is read.
function requireJsonContent(req) {
  const type = req.headers['content-type'];
  if (type === undefined) {
    if (!hasBody(req)) return;
  } else if (type.split(';')[0].trim().toLowerCase() === 'application/json') {
    return;
  }
  throw new HttpError(415, 'unsupported_media_type', 'request bodies must be application/json');
}

function parseJsonBody(raw) {
  if (raw.length === 0) {
    throw new HttpError(400, 'invalid_request', 'request body must be a JSON object');
  }
  let value;
  try {
    value = JSON.parse(raw.toString('utf8'));
  } catch {
    throw new HttpError(400, 'invalid_request', 'request body is not valid JSON');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'invalid_request', 'request body must be a JSON object');
  }
  return value;
}

module.exports = {
  HttpError,
  sendJson,
  sendJsonText,
  sendError,
  sendNoContent,
  readBody,
  dropUnreadBody,
  requireJsonContent,
  parseJsonBody,
  SMALL_BODY_LIMIT,
  PUSH_BODY_LIMIT,
};
