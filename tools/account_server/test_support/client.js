'use strict';
// A client for the server's own tests that speaks like the desktop client: client headers, the bearer token and
// the ECDSA P-256 device signature over the canonical text, and the OPAQUE client side.

const crypto = require('node:crypto');
const opaque = require('@serenity-kit/opaque');
const { canonicalText } = require('../lib/device_auth');

function sha256Hex(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

function makeDeviceKey() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const jwk = publicKey.export({ format: 'jwk' });
  const point = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'), Buffer.from(jwk.y, 'base64url')]);
  return { privateKey, publicKeyBase64: point.toString('base64') };
}

function deviceInfo(key, fingerprint = Array.from(crypto.randomBytes(16))) {
  return {
    fingerprint,
    os: 'macOS',
    name: 'test machine',
    version: '0.1.1',
    signing_public_key: key.publicKeyBase64,
  };
}

// Signed headers for one request. `override` replaces any computed value (to forge bad requests).
function signedHeaders({ method, target, body, token, privateKey, override = {} }) {
  const tokenHex = Buffer.from(token).toString('hex');
  const timestamp = override.timestamp ?? String(Math.floor(Date.now() / 1000));
  const nonce = override.nonce ?? crypto.randomUUID();
  const bodyHash = sha256Hex(body);
  const text = canonicalText(
    override.signedMethod ?? method,
    override.signedTarget ?? target,
    timestamp,
    nonce,
    sha256Hex(Buffer.from(token)),
    override.signedBodyHash ?? bodyHash,
  );
  const signature = crypto.sign('sha256', Buffer.from(text), { key: override.signingKey ?? privateKey, dsaEncoding: 'der' });
  return {
    authorization: override.authorization ?? `Bearer ${tokenHex}`,
    'x-quorvane-device-timestamp': timestamp,
    'x-quorvane-device-nonce': nonce,
    'x-quorvane-device-signature': override.signature ?? signature.toString('base64'),
    'x-quorvane-body-sha256': override.bodyHash ?? bodyHash,
  };
}

const CLIENT_HEADERS = {
  'x-quorvane-client': 'desktop',
  'x-quorvane-client-version': '0.1.1',
  'x-quorvane-client-protocol': '3',
};

class ApiClient {
  // device: { token: byte array, privateKey: KeyObject } or null for unauthenticated calls.
  constructor(baseUrl, device = null) {
    this.baseUrl = baseUrl.replace(/\/$/, '');
    this.device = device;
  }

  // Sends one request; `options.override` forges parts of the signature, `options.headers` adds raw headers.
  async request(method, path, value, options = {}) {
    const body = value === undefined ? Buffer.alloc(0) : Buffer.from(typeof value === 'string' ? value : JSON.stringify(value));
    const url = new URL(`${this.baseUrl}/${path}`);
    const target = url.pathname + url.search;
    const headers = { ...CLIENT_HEADERS };
    if (method === 'POST') headers['content-type'] = 'application/json';
    if (this.device) {
      Object.assign(
        headers,
        signedHeaders({ method, target, body, token: this.device.token, privateKey: this.device.privateKey, override: options.override }),
      );
    }
    Object.assign(headers, options.headers || {});
    for (const [k, v] of Object.entries(headers)) if (v === null) delete headers[k];
    const res = await fetch(url, { method, headers, body: method === 'GET' ? undefined : body });
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, json, text, headers: res.headers };
  }

  get(path, options) {
    return this.request('GET', path, undefined, options);
  }

  post(path, value, options) {
    return this.request('POST', path, value === undefined ? {} : value, options);
  }

  withToken(token) {
    return new ApiClient(this.baseUrl, { ...this.device, token });
  }
}

const b64u = (bytes) => Buffer.from(bytes).toString('base64url');
const arr = (text) => Array.from(Buffer.from(text, 'base64url'));

// The sign-up flow as the desktop client runs it (minus the client-side key derivation, which the server never
// sees): returns the login success and the device key used. `finish: false` stops after the start.
async function signUp(baseUrl, { username, email, password, key = makeDeviceKey(), extra = {}, finish: finishing = true }) {
  await opaque.ready;
  const api = new ApiClient(baseUrl);
  const reg = opaque.client.startRegistration({ password });
  const start = await api.post('auth/register/start', {
    username,
    email,
    kdf_salt: Array.from(crypto.randomBytes(32)),
    wrapped_vault_key: Array.from(crypto.randomBytes(64)),
    encrypted_personal_vault_name: Array.from(crypto.randomBytes(40)),
    opaque_registration_request: arr(reg.registrationRequest),
    device: deviceInfo(key),
    ...extra,
  });
  if (start.status !== 200 || !finishing) return { start };
  const { registrationRecord } = opaque.client.finishRegistration({
    clientRegistrationState: reg.clientRegistrationState,
    registrationResponse: b64u(start.json.opaque_registration_response),
    password,
    keyStretching: 'memory-constrained',
  });
  const finish = await api.post('auth/register/finish', {
    registration_state_id: start.json.registration_state_id,
    opaque_registration_upload: arr(registrationRecord),
  });
  return { start, finish, key };
}

// The sign-in flow up to the finish reply. `finishOverride` replaces the finalization (to test a forged one).
// `headers` go with the start (a proxy's X-Forwarded-For, say).
async function signIn(baseUrl, { identifier, password, key = makeDeviceKey(), fingerprint, headers }) {
  await opaque.ready;
  const api = new ApiClient(baseUrl);
  const login = opaque.client.startLogin({ password });
  const start = await api.post(
    'auth/login/start',
    { identifier, device: deviceInfo(key, fingerprint), opaque_credential_request: arr(login.startLoginRequest) },
    { headers },
  );
  if (start.status !== 200) return { start, key };
  const result = opaque.client.finishLogin({
    clientLoginState: login.clientLoginState,
    loginResponse: b64u(start.json.opaque_credential_response),
    password,
    keyStretching: 'memory-constrained',
  });
  return { start, result, key, api };
}

async function finishSignIn(signin, finalization) {
  return signin.api.post('auth/login/finish', {
    login_state_id: signin.start.json.login_state_id,
    opaque_credential_finalization: finalization ?? arr(signin.result.finishLoginRequest),
  });
}

// A device of a test account made through the test hook, ready to sign.
async function testAccount(baseUrl, body = {}) {
  const res = await new ApiClient(baseUrl).post('test/accounts', body);
  if (res.status !== 200) throw new Error(`test account: ${res.status} ${res.text}`);
  const privateKey = crypto.createPrivateKey({ key: Buffer.from(res.json.private_key_pkcs8), format: 'der', type: 'pkcs8' });
  return { ...res.json, api: new ApiClient(baseUrl, { token: res.json.device_token, privateKey }), privateKey };
}

async function testDevice(baseUrl, accountId) {
  const res = await new ApiClient(baseUrl).post(`test/accounts/${accountId}/devices`, {});
  if (res.status !== 200) throw new Error(`test device: ${res.status} ${res.text}`);
  const privateKey = crypto.createPrivateKey({ key: Buffer.from(res.json.private_key_pkcs8), format: 'der', type: 'pkcs8' });
  return { ...res.json, api: new ApiClient(baseUrl, { token: res.json.device_token, privateKey }), privateKey };
}

module.exports = {
  ApiClient,
  makeDeviceKey,
  deviceInfo,
  signedHeaders,
  signUp,
  signIn,
  finishSignIn,
  testAccount,
  testDevice,
  sha256Hex,
  arr,
  b64u,
};
