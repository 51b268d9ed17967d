'use strict';
// Device tokens and device request signatures.
//
// A device token is a 32-byte bearer secret issued at sign-in; the server keeps only its SHA-256. Every request
// that carries one must also carry an ECDSA P-256 signature, made with the device's registered key, over an
// eight-line canonical text that binds the method, the raw request target, a timestamp, a one-time nonce, the
// token hash and the body hash. The text is rebuilt here from the raw request, so a signature made for another
// request, another body, another time or another token does not verify; a nonce is accepted once per device.
// A nonce is kept for as long as its timestamp passes the window check, and is on disk before the request goes
// on, so neither waiting nor a crash of the server reopens it.

const crypto = require('node:crypto');
const { HttpError } = require('./http_util');
const { UUID_RE, sha256Hex, safeEqual, uuidv7 } = require('./wire');

const SIGNATURE_TEXT_TAG = 'QUORVANE-DEVICE-SIGNATURE-V3';
const CLIENT_PROTOCOL = '3';
const TOKEN_LIFETIME_MS = 30 * 24 * 3600 * 1000;
// A refreshed token stays usable this long, so that a request signed just before the refresh still lands.
const REFRESH_GRACE_MS = 60 * 1000;
const DEFAULT_SIGNATURE_WINDOW_S = 300;
// Nonces are pruned when a device has this many; between prunes, expired ones are simply kept a little longer.
const NONCES_BEFORE_PRUNE = 1024;

function canonicalText(method, pathAndQuery, timestamp, nonce, tokenHash, bodyHash) {
  return [SIGNATURE_TEXT_TAG, CLIENT_PROTOCOL, method, pathAndQuery, timestamp, nonce, tokenHash, bodyHash].join('\n');
}

// The public key of a device: standard base64 of the 65-byte uncompressed SEC1 point. Returns the key object or
// throws when the text is not a point on P-256.
function publicKeyFromBase64(text) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9+/]+={0,2}$/.test(text)) throw new Error('not standard base64');
  const raw = Buffer.from(text, 'base64');
  if (raw.toString('base64') !== text) throw new Error('not canonical base64');
  if (raw.length !== 65 || raw[0] !== 4) throw new Error('not a 65-byte uncompressed point');
  return crypto.createPublicKey({
    key: { kty: 'EC', crv: 'P-256', x: raw.subarray(1, 33).toString('base64url'), y: raw.subarray(33).toString('base64url') },
    format: 'jwk',
  });
}

function unauthorized(code, message) {
  return new HttpError(401, code, message);
}

class DeviceAuth {
  constructor(store, { now = () => Date.now() } = {}) {
    this.store = store;
    this.now = now;
    this.keyCache = new Map();
    const nowS = this.nowSeconds();
    for (const seen of this.store.nonces.values()) this.pruneNonces(seen, nowS);
  }

  nowSeconds() {
    return Math.floor(this.now() / 1000);
  }

  get state() {
    return this.store.state;
  }

  signatureWindowSeconds() {
    return (this.state.config && this.state.config.signature_window_s) || DEFAULT_SIGNATURE_WINDOW_S;
  }

  // Finds the account's device with this fingerprint or makes a new one; the description and key are updated
  // from the latest sign-in.
  upsertDevice(accountId, info) {
    const devices = this.state.devices;
    let device = Object.values(devices).find(
      (d) => d.account_id === accountId && d.fingerprint === info.fingerprint.toString('hex') && !d.revoked,
    );
    if (!device) {
      device = { id: uuidv7(), account_id: accountId, created_at: new Date(this.now()).toISOString(), revoked: false };
      devices[device.id] = device;
    }
    device.fingerprint = info.fingerprint.toString('hex');
    device.name = info.name;
    device.os = info.os;
    device.version = info.version;
    device.signing_public_key = info.signing_public_key;
    this.keyCache.delete(device.id);
    return device;
  }

  // Issues a new token for the device. Returns the token bytes and its expiry.
  issueToken(deviceId) {
    const token = crypto.randomBytes(32);
    const now = this.now();
    const expiresAt = now + TOKEN_LIFETIME_MS;
    this.pruneTokens();
    this.state.tokens[sha256Hex(token)] = { device_id: deviceId, issued_at: now, expires_at: expiresAt };
    return { token, expiresAt };
  }

  // Replaces the token of an authenticated request by a new one; the old one ends after a short grace period.
  refreshToken(auth) {
    const old = this.state.tokens[auth.tokenHash];
    if (old) old.expires_at = Math.min(old.expires_at, this.now() + REFRESH_GRACE_MS);
    return this.issueToken(auth.device.id);
  }

  // A device holds one live token: a new sign-in ends the earlier ones after the same grace period.
  replaceTokens(deviceId) {
    const until = this.now() + REFRESH_GRACE_MS;
    for (const t of Object.values(this.state.tokens)) {
      if (t.device_id === deviceId) t.expires_at = Math.min(t.expires_at, until);
    }
    return this.issueToken(deviceId);
  }

  expireDevice(deviceId) {
    const now = this.now();
    for (const t of Object.values(this.state.tokens)) {
      if (t.device_id === deviceId) t.expires_at = Math.min(t.expires_at, now - 1);
    }
  }

  pruneTokens() {
    const now = this.now();
    for (const [hash, t] of Object.entries(this.state.tokens)) {
      if (t.expires_at < now - 24 * 3600 * 1000) delete this.state.tokens[hash];
    }
  }

  publicKey(device) {
    let key = this.keyCache.get(device.id);
    if (!key) {
      key = publicKeyFromBase64(device.signing_public_key);
      this.keyCache.set(device.id, key);
    }
    return key;
  }

  // Finds the device of a request's bearer token from its headers alone, so that a request without a valid token
  // is refused before its body is read. Returns { device, account, tokenHash } or throws 401 / 403 (revoked).
  tokenHolder(req) {
    const authorization = req.headers['authorization'];
    if (!authorization) throw unauthorized('missing_device_token', 'this request needs a device token');
    const m = /^Bearer ([0-9a-f]{64})$/.exec(authorization);
    if (!m) throw unauthorized('invalid_device_token', 'the device token is not valid');
    const tokenHash = sha256Hex(Buffer.from(m[1], 'hex'));
    const token = this.state.tokens[tokenHash];
    if (!token) throw unauthorized('invalid_device_token', 'the device token is not valid');
    if (token.expires_at <= this.now()) throw unauthorized('device_token_expired', 'the device token has expired');
    const device = this.state.devices[token.device_id];
    const account = device && this.state.accounts[device.account_id];
    if (!device || !account) throw unauthorized('invalid_device_token', 'the device token is not valid');
    if (device.revoked) throw new HttpError(403, 'device_revoked', 'access for this device has been revoked');
    return { device, account, tokenHash };
  }

  // Checks the bearer token and the device signature of a request against its raw target and body, and spends the
  // nonce. Resolves to { device, account, tokenHash } once the spent nonce is on disk; throws 401 (token or
  // signature not valid) / 403 (device revoked).
  async authenticate(req, rawBody) {
    const { device, account, tokenHash } = this.tokenHolder(req);
    const timestamp = req.headers['x-quorvane-device-timestamp'];
    const nonce = req.headers['x-quorvane-device-nonce'];
    const signature = req.headers['x-quorvane-device-signature'];
    const bodyHashHeader = req.headers['x-quorvane-body-sha256'];
    if (!timestamp || !nonce || !signature || !bodyHashHeader) {
      throw unauthorized('missing_device_signature', 'this request needs a device signature');
    }
    if (!/^\d{1,15}$/.test(timestamp)) throw unauthorized('invalid_device_signature', 'bad signature timestamp');
    if (!this.timestampValid(Number(timestamp), this.nowSeconds())) {
      throw unauthorized('stale_device_signature', 'the signature timestamp is outside the accepted window');
    }
    if (!UUID_RE.test(nonce)) throw unauthorized('invalid_device_signature', 'bad signature nonce');
    const bodyHash = sha256Hex(rawBody);
    if (!safeEqual(bodyHashHeader, bodyHash)) {
      throw unauthorized('body_hash_mismatch', 'the body hash does not match the body');
    }
    const text = canonicalText(req.method, req.url, timestamp, nonce, tokenHash, bodyHash);
    let valid = false;
    try {
      const sig = Buffer.from(signature, 'base64');
      valid = crypto.verify('sha256', Buffer.from(text, 'utf8'), { key: this.publicKey(device), dsaEncoding: 'der' }, sig);
    } catch {
      valid = false;
    }
    if (!valid) throw unauthorized('invalid_device_signature', 'the device signature does not verify');

    // Only a verified request spends its nonce, so nobody can burn another device's nonces.
    if (!this.rememberNonce(device.id, nonce, Number(timestamp))) {
      throw unauthorized('replayed_device_signature', 'this request was already received');
    }
    await this.store.recordNonce(account.id, device.id, nonce, Number(timestamp));
    req.authenticatedDeviceId = device.id;
    return { device, account, tokenHash };
  }

  // Timestamps are whole seconds, compared with the server's clock in whole seconds.
  timestampValid(timestampS, nowS) {
    return Math.abs(nowS - timestampS) <= this.signatureWindowSeconds();
  }

  pruneNonces(seen, nowS) {
    for (const [n, timestampS] of seen) if (!this.timestampValid(timestampS, nowS)) seen.delete(n);
  }

  // Marks the nonce as spent; false when it already was. A nonce is kept until its own timestamp fails the window
  // check, the clock's granularity included: a replay after that is refused as stale instead.
  rememberNonce(deviceId, nonce, timestampS) {
    let seen = this.store.nonces.get(deviceId);
    if (!seen) {
      seen = new Map();
      this.store.nonces.set(deviceId, seen);
    }
    if (seen.has(nonce)) return false;
    if (seen.size >= NONCES_BEFORE_PRUNE) this.pruneNonces(seen, this.nowSeconds());
    seen.set(nonce, timestampS);
    return true;
  }
}

module.exports = {
  DeviceAuth,
  canonicalText,
  publicKeyFromBase64,
  CLIENT_PROTOCOL,
  TOKEN_LIFETIME_MS,
  REFRESH_GRACE_MS,
};
