'use strict';
// Small helpers for JSON over node:http: replies, error bodies and bounded body reading.

const MAX_BODY_BYTES = 64 * 1024 * 1024;

class HttpError extends Error {
  constructor(status, code, message, extra) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra;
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
function sendError(res, status, code, message, extra) {
  sendJson(res, status, { code, message, ...(extra || {}) });
}

function sendNoContent(res) {
  res.writeHead(204, { 'cache-control': 'no-store' });
  res.end();
}

// Collects the raw request body. The raw bytes matter: the device signature covers exactly what was sent.
function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, 'payload_too_large', 'request body too large'));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
    req.on('error', (err) => {
      if (!failed) {
        failed = true;
        reject(err);
      }
    });
  });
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

module.exports = { HttpError, sendJson, sendJsonText, sendError, sendNoContent, readBody, parseJsonBody, MAX_BODY_BYTES };
