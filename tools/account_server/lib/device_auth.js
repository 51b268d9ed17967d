'use strict';
// Device tokens and device request signatures.
//
// A device token is a 32-byte bearer secret issued at sign-in; the server keeps only its SHA-256. Every request
// that carries one must also carry an ECDSA P-256 signature, made with the device's registered key, over an
// eight-line canonical text that binds the method, the raw request target, a timestamp, a one-time nonce, the
// token hash and the body hash. The text is rebuilt here from the raw request, so a signature made for another
// request, another body, another time or another token does not verify; a nonce is accepted once per device.
// A nonce is kept in the database for as long as its timestamp passes the window check, and is committed before the
// request goes on, so neither waiting, a crash nor another instance reopens it.

const crypto = require('node:crypto');
const { HttpError } = require('./http_util');
const { UUID_RE, sha256Hex, safeEqual } = require('./wire');

const SIGNATURE_TEXT_TAG = 'QUORVANE-DEVICE-SIGNATURE-V3';
const CLIENT_PROTOCOL = '3';
const TOKEN_LIFETIME_MS = 30 * 24 * 3600 * 1000;
// A refreshed token stays usable this long, so that a request signed just before the refresh still lands.
const REFRESH_GRACE_MS = 60 * 1000;
const DEFAULT_SIGNATURE_WINDOW_S = 300;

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

// Parsed device keys by their text, so that a device's every request does not build its key object again (a
// sizeable share of a push's time). Keys are public; the oldest are dropped past the bound.
const KEY_CACHE_SIZE = 10000;
const keyCache = new Map();

function cachedPublicKey(text) {
  let key = keyCache.get(text);
  if (key === undefined) {
    key = publicKeyFromBase64(text);
    if (keyCache.size >= KEY_CACHE_SIZE) keyCache.delete(keyCache.keys().next().value);
    keyCache.set(text, key);
  }
  return key;
}

// Token holders seen lately, by token hash: the device, its account and its key, so that a push (on PostgreSQL) need
// not look its token up in a statement of its own before the push's statement, which checks the token again as it
// stands then (lib/storage: nothing is written for a token that changed meanwhile). Ids and public keys only; the
// oldest are dropped past the bound.
const HOLDER_CACHE_SIZE = 10000;

function unauthorized(code, message) {
  return new HttpError(401, code, message);
}

function replayed() {
  return unauthorized('replayed_device_signature', 'this request was already received');
}

class DeviceAuth {
  constructor(ctx) {
    this.ctx = ctx;
    this.holders = new Map();
  }

  now() {
    return this.ctx.now();
  }

  nowSeconds() {
    return Math.floor(this.now() / 1000);
  }

  tokenLifetimeMs() {
    return TOKEN_LIFETIME_MS;
  }

  graceMs() {
    return REFRESH_GRACE_MS;
  }

  signatureWindowSeconds() {
    return this.ctx.config.signature_window_s || DEFAULT_SIGNATURE_WINDOW_S;
  }

  // Finds the device of a request's bearer token from its headers alone, so that a request without a valid token
  // is refused before its body is read. Resolves to { device, account, tokenHash } or throws 401 / 403 (revoked
  // device, disabled account).
  async tokenHolder(req) {
    const tokenHash = this.tokenHashOf(req);
    this.holders.delete(tokenHash);
    const holder = await this.ctx.storage.tokenHolder(tokenHash);
    if (!holder) throw unauthorized('invalid_device_token', 'the device token is not valid');
    if (holder.token_expires_at <= this.now()) throw unauthorized('device_token_expired', 'the device token has expired');
    if (holder.device.revoked) throw new HttpError(403, 'device_revoked', 'access for this device has been revoked');
    if (holder.account.disabled) throw new HttpError(403, 'account_disabled', 'This account is disabled.');
    if (this.holders.size >= HOLDER_CACHE_SIZE) this.holders.delete(this.holders.keys().next().value);
    this.holders.set(tokenHash, { deviceId: holder.device.id, accountId: holder.account.id, key: holder.device.signing_public_key });
    return { device: holder.device, account: holder.account, tokenHash };
  }

  // The hash of a request's bearer token; throws 401 when there is none or it is malformed.
  tokenHashOf(req) {
    const authorization = req.headers['authorization'];
    if (!authorization) throw unauthorized('missing_device_token', 'this request needs a device token');
    const m = /^Bearer ([0-9a-f]{64})$/.exec(authorization);
    if (!m) throw unauthorized('invalid_device_token', 'the device token is not valid');
    return sha256Hex(Buffer.from(m[1], 'hex'));
  }

  // The holder of a request's token as an earlier request found it, not checked again: `remembered` is set, and the
  // request may go on only where its write checks the token itself (a push's statement) or once `confirm` found it
  // still good. Undefined when this process has not seen the token.
  rememberedHolder(req) {
    const tokenHash = this.tokenHashOf(req);
    const known = this.holders.get(tokenHash);
    if (!known) return undefined;
    return {
      device: { id: known.deviceId, revoked: false, signing_public_key: known.key, account_id: known.accountId },
      account: { id: known.accountId, disabled: false },
      tokenHash,
      remembered: true,
    };
  }

  // An authentication made with a remembered holder, checked against the token as it stands: the same when the
  // token's device still holds that key, or the request authenticated afresh; throws 401 / 403 like tokenHolder.
  async confirm(req, rawBody, auth, options) {
    if (!auth.remembered) return auth;
    req.tokenHolder = await this.tokenHolder(req);
    if (req.tokenHolder.device.signing_public_key === auth.device.signing_public_key && req.tokenHolder.account.id === auth.account.id) {
      return { ...auth, device: req.tokenHolder.device, account: req.tokenHolder.account, remembered: false };
    }
    return this.authenticate(req, rawBody, options);
  }

  // Checks the bearer token and the device signature of a request against its raw target and body, and spends the
  // nonce. Resolves to { device, account, tokenHash } once the spent nonce is committed; throws 401 (token or
  // signature not valid) / 403 (device revoked).
  //
  // With a remembered holder (req.tokenHolder.remembered) the result has `remembered` set and its nonce is never
  // spent here: see rememberedHolder. A signature that does not verify with a remembered key is checked again with
  // the token's key as it stands (the device may have signed in again with a new key).
  async authenticate(req, rawBody, options = {}) {
    const { deferNonce = false } = options;
    const holder = req.tokenHolder || (await this.tokenHolder(req));
    const { device, account, tokenHash } = holder;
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
      const key = cachedPublicKey(device.signing_public_key);
      valid = crypto.verify('sha256', Buffer.from(text, 'utf8'), { key, dsaEncoding: 'der' }, sig);
    } catch {
      valid = false;
    }
    if (!valid && holder.remembered) {
      req.tokenHolder = await this.tokenHolder(req);
      return this.authenticate(req, rawBody, options);
    }
    if (!valid) throw unauthorized('invalid_device_signature', 'the device signature does not verify');

    // Only a verified request spends its nonce, so nobody can burn another device's nonces. A nonce is kept until
    // its own timestamp fails the window check, the clock's granularity included: a replay after that is refused
    // as stale instead. A request that writes may spend it in its own transaction instead (`deferNonce`): one
    // commit for both.
    const spent = { deviceId: device.id, nonce, timestamp: Number(timestamp) };
    if (holder.remembered && !deferNonce) throw new Error('a remembered token holder is for requests that spend their nonce themselves');
    if (!deferNonce) await this.spendNonce(spent);
    req.authenticatedDeviceId = device.id;
    return { device, account, tokenHash, nonce: spent, remembered: Boolean(holder.remembered) };
  }

  // Spends a nonce on its own; throws 401 when it was spent already.
  async spendNonce({ deviceId, nonce, timestamp }) {
    if (!(await this.ctx.storage.spendNonce(deviceId, nonce, timestamp))) throw replayed();
  }

  // Timestamps are whole seconds, compared with the server's clock in whole seconds.
  timestampValid(timestampS, nowS) {
    return Math.abs(nowS - timestampS) <= this.signatureWindowSeconds();
  }

  // Forgets the nonces whose timestamps no longer pass the window check.
  pruneNonces() {
    return this.ctx.storage.pruneNonces(this.nowSeconds() - this.signatureWindowSeconds());
  }
}

module.exports = {
  DeviceAuth,
  replayed,
  canonicalText,
  publicKeyFromBase64,
  CLIENT_PROTOCOL,
  TOKEN_LIFETIME_MS,
  REFRESH_GRACE_MS,
};
