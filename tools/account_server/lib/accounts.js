'use strict';
// Account endpoints: key-derivation parameters, OPAQUE registration and login, the TOTP step, password reset and
// device token refresh.
//
// The password never reaches the server: OPAQUE gives it a registration record, and a login proves knowledge of
// the password without revealing it. Every flow keeps its in-between state under a random state id for a few
// minutes; a state id is good for one finish only.

const crypto = require('node:crypto');
const { HttpError, sendJson } = require('./http_util');
const totp = require('./totp');
const { publicKeyFromBase64 } = require('./device_auth');
const {
  invalid,
  objectField,
  bytesField,
  nonEmptyBytesField,
  stringField,
  toArray,
  rfc3339,
  uuidv7,
  sha256Hex,
} = require('./wire');

const STATE_TTL_MS = 10 * 60 * 1000;
// Pending sign-up, sign-in, second-factor and reset states held at once, and pending sign-up and sign-in states held
// for one identifier. A start past either bound is refused with 429 and nothing already pending is dropped: a flood
// of unauthenticated starts cannot fill the memory, and it cannot push out the sign-in of a user who is finishing.
const DEFAULT_MAX_PENDING_STATES = 4096;
const DEFAULT_MAX_PENDING_PER_IDENTIFIER = 16;
const MAX_TOTP_ATTEMPTS = 5;
const RESET_TOKEN_TTL_MS = 60 * 60 * 1000;
const DEFAULT_KDF = { memory: 65536, iterations: 3, parallelism: 4 };
const AVATAR_COLORS = ['#E5484D', '#F76B15', '#FFC53D', '#46A758', '#12A594', '#0090FF', '#8E4EC6', '#D6409F'];

const OPAQUE_SIZES = {
  registrationRequest: 32,
  registrationUpload: 192,
  credentialRequest: 96,
  credentialFinalization: 64,
};

// Identifiers are compared as the client sends them: trimmed and lower-cased.
function normalizeIdentifier(text) {
  return text.trim().toLowerCase();
}

function b64u(buffer) {
  return buffer.toString('base64url');
}

function fromB64u(text) {
  return Buffer.from(text, 'base64url');
}

function readDeviceInfo(body) {
  const device = objectField(body, 'device');
  const info = {
    fingerprint: bytesField(device, 'fingerprint', 16),
    os: stringField(device, 'os', { maxLength: 64 }),
    name: stringField(device, 'name', { maxLength: 256 }),
    version: stringField(device, 'version', { maxLength: 64 }),
    signing_public_key: stringField(device, 'signing_public_key', { maxLength: 128 }),
  };
  try {
    publicKeyFromBase64(info.signing_public_key);
  } catch (err) {
    throw invalid(`\`signing_public_key\` is not a P-256 public key: ${err.message}`);
  }
  return info;
}

class Accounts {
  constructor(ctx) {
    this.ctx = ctx;
    this.pending = new Map(); // state id -> { kind, expires_at, ... }
  }

  get state() {
    return this.ctx.store.state;
  }

  // The costs a new account key is made with now.
  kdfParams() {
    return { ...DEFAULT_KDF, ...(this.state.config.kdf || {}) };
  }

  // The costs an account's key was made with: kept with its salt, so that a later change of the configuration does
  // not lock the account out of its key on a new device. An account stored before the costs were kept gets the
  // configuration's, as it always did.
  accountKdfParams(account) {
    return account.kdf ? { ...account.kdf } : this.kdfParams();
  }

  findAccountByIdentifier(identifier) {
    const wanted = normalizeIdentifier(identifier);
    return Object.values(this.state.accounts).find(
      (a) => a.username.toLowerCase() === wanted || a.email === wanted,
    );
  }

  // A salt for an identifier without an account, stable across requests, so the parameters reply does not tell
  // whether an account exists.
  unknownIdentifierSalt(identifier) {
    return crypto
      .createHmac('sha256', Buffer.from(this.state.unknown_salt_key, 'base64'))
      .update(normalizeIdentifier(identifier))
      .digest();
  }

  // Keeps a flow's state under a new random id. `identifier` (sign-up and sign-in starts) counts the state against
  // that identifier's bound as well as the total; a start past a bound is refused with 429.
  putPending(kind, data, identifier) {
    const key = this.ensurePendingRoom(kind, identifier);
    const id = crypto.randomBytes(24).toString('base64url');
    this.pending.set(id, { kind, expires_at: this.ctx.now() + STATE_TTL_MS, identifier_key: key, ...data });
    return id;
  }

  // Throws the 429 that `putPending` would, before a start spends work on its state; returns the identifier's key.
  ensurePendingRoom(kind, identifier) {
    const now = this.ctx.now();
    for (const [id, p] of this.pending) if (p.expires_at <= now) this.pending.delete(id);
    const config = this.state.config;
    const max = config.max_pending_states || DEFAULT_MAX_PENDING_STATES;
    if (this.pending.size >= max) {
      throw new HttpError(429, 'too_many_pending', 'Too many sign-ins are in progress; try again later.');
    }
    const key = identifier === undefined ? undefined : `${kind}:${normalizeIdentifier(identifier)}`;
    if (key !== undefined) {
      const perIdentifier = config.max_pending_per_identifier || DEFAULT_MAX_PENDING_PER_IDENTIFIER;
      let held = 0;
      for (const p of this.pending.values()) if (p.identifier_key === key) held += 1;
      if (held >= perIdentifier) {
        throw new HttpError(429, 'too_many_pending', 'Too many sign-ins are in progress for this account; try again later.');
      }
    }
    return key;
  }

  // Takes a state out (it is good for one use); throws when unknown, expired or of another flow.
  takePending(id, kind, field) {
    const p = typeof id === 'string' ? this.pending.get(id) : undefined;
    if (p) this.pending.delete(id);
    if (!p || p.kind !== kind || p.expires_at <= this.ctx.now()) {
      throw new HttpError(400, 'invalid_state', `unknown or expired \`${field}\``);
    }
    return p;
  }

  avatarColorFor(id) {
    return AVATAR_COLORS[parseInt(id.replace(/-/g, '').slice(-2), 16) % AVATAR_COLORS.length];
  }

  // Creates an account with its personal vault. Used by the registration finish and the test hooks.
  createAccount({ username, email, kdfSalt, kdf, wrappedVaultKey, vaultName, registrationRecord, id }) {
    const now = this.ctx.now();
    const accountId = id || uuidv7();
    const vaultId = uuidv7();
    const account = {
      id: accountId,
      username,
      email,
      avatar_color: this.avatarColorFor(accountId),
      avatar_url: null,
      created_at: rfc3339(now),
      kdf_salt: kdfSalt.toString('base64'),
      kdf: { ...(kdf || this.kdfParams()) },
      wrapped_vault_key: wrappedVaultKey.toString('base64'),
      registration_record: registrationRecord || null,
      personal_vault_id: vaultId,
      totp_secret: null,
      totp_last_step: null,
    };
    this.state.accounts[accountId] = account;
    this.ctx.vaults.createVault(vaultId, accountId, vaultName);
    return account;
  }

  checkNamesFree(username, email) {
    for (const a of Object.values(this.state.accounts)) {
      if (a.username.toLowerCase() === username.toLowerCase() || a.email === username.toLowerCase()) {
        throw new HttpError(409, 'username_taken', 'this username is already taken');
      }
      if (a.email === email || a.username.toLowerCase() === email) {
        throw new HttpError(409, 'email_taken', 'an account with this e-mail address already exists');
      }
    }
  }

  loginSuccess(account, device) {
    const { token } = this.ctx.deviceAuth.replaceTokens(device.id);
    const reply = this.loginSuccessReply(account, token);
    token.fill(0);
    return reply;
  }

  loginSuccessReply(account, token) {
    const vault = this.state.vaults[account.personal_vault_id];
    const reply = {
      user_id: account.id,
      username: account.username,
      avatar_color: account.avatar_color,
      avatar_url: account.avatar_url,
      created_at: account.created_at,
      device_token: toArray(token),
      vault: {
        id: vault.id,
        name: toArray(Buffer.from(vault.name, 'base64')),
        key: toArray(Buffer.from(account.wrapped_vault_key, 'base64')),
      },
    };
    return reply;
  }

  opaqueCall(step, fn) {
    try {
      return fn();
    } catch (err) {
      throw new HttpError(400, 'invalid_opaque_message', `${step}: ${err && err.message ? err.message : err}`);
    }
  }

  register(route) {
    route('GET', /^auth\/params$/, (req, res) => sendJson(res, 200, this.kdfParams()));

    route('GET', /^auth\/params\/(.+)$/, (req, res, { params }) => {
      const account = this.findAccountByIdentifier(params[0]);
      const salt = account ? Buffer.from(account.kdf_salt, 'base64') : this.unknownIdentifierSalt(params[0]);
      const costs = account ? this.accountKdfParams(account) : this.kdfParams();
      sendJson(res, 200, { salt: toArray(salt), ...costs });
    });

    route('POST', /^auth\/register\/start$/, async (req, res, { body }) => {
      await this.ctx.ensureOpaque();
      const username = stringField(body, 'username', { maxLength: 64 }).trim();
      const email = stringField(body, 'email', { maxLength: 254 }).trim().toLowerCase();
      if (username.length === 0 || /[\u0000-\u001f\u007f@]/.test(username)) {
        throw new HttpError(400, 'invalid_username', 'the username must not be empty or contain "@"');
      }
      if (!/^[^\s@]+@[^\s@]+$/.test(email)) {
        throw new HttpError(400, 'invalid_email', 'the e-mail address is not valid');
      }
      const kdfSalt = bytesField(body, 'kdf_salt', 32);
      const wrappedVaultKey = nonEmptyBytesField(body, 'wrapped_vault_key', 1024);
      const vaultName = nonEmptyBytesField(body, 'encrypted_personal_vault_name', 4096);
      const request = bytesField(body, 'opaque_registration_request', OPAQUE_SIZES.registrationRequest);
      const device = readDeviceInfo(body);
      this.checkNamesFree(username, email);
      this.ensurePendingRoom('register', email);

      const accountId = uuidv7();
      const { registrationResponse } = this.opaqueCall('opaque registration request', () =>
        this.ctx.opaque.createRegistrationResponse({
          serverSetup: this.state.server_setup,
          userIdentifier: accountId,
          registrationRequest: b64u(request),
        }),
      );
      // The client asked for the costs just before this start; the account keeps those with its salt.
      const kdf = this.kdfParams();
      const stateId = this.putPending(
        'register',
        { accountId, username, email, kdfSalt, kdf, wrappedVaultKey, vaultName, device },
        email,
      );
      sendJson(res, 200, {
        registration_state_id: stateId,
        opaque_registration_response: toArray(fromB64u(registrationResponse)),
      });
    });

    route('POST', /^auth\/register\/finish$/, async (req, res, { body }) => {
      const p = this.takePending(stringField(body, 'registration_state_id'), 'register', 'registration_state_id');
      const upload = bytesField(body, 'opaque_registration_upload', OPAQUE_SIZES.registrationUpload);
      // The names may have been taken since the start.
      this.checkNamesFree(p.username, p.email);
      const account = this.createAccount({
        id: p.accountId,
        username: p.username,
        email: p.email,
        kdfSalt: p.kdfSalt,
        kdf: p.kdf,
        wrappedVaultKey: p.wrappedVaultKey,
        vaultName: p.vaultName,
        registrationRecord: b64u(upload),
      });
      const device = this.ctx.deviceAuth.upsertDevice(account.id, p.device);
      const reply = this.loginSuccess(account, device);
      await this.ctx.store.saveAccount(account.id);
      sendJson(res, 200, reply);
    });

    route('POST', /^auth\/login\/start$/, async (req, res, { body }) => {
      await this.ctx.ensureOpaque();
      const identifier = stringField(body, 'identifier', { maxLength: 320 });
      const device = readDeviceInfo(body);
      const request = bytesField(body, 'opaque_credential_request', OPAQUE_SIZES.credentialRequest);
      const account = this.findAccountByIdentifier(identifier);
      const pendingIdentifier = account ? account.id : identifier;
      this.ensurePendingRoom('login', pendingIdentifier);
      const record = account && account.registration_record;
      // Without an account the library answers with a fake response of the same shape, so that the reply does
      // not reveal whether the identifier exists; the finish then fails like a wrong password.
      const { serverLoginState, loginResponse } = this.opaqueCall('opaque credential request', () =>
        this.ctx.opaque.startLogin({
          serverSetup: this.state.server_setup,
          registrationRecord: record || null,
          startLoginRequest: b64u(request),
          userIdentifier: account ? account.id : normalizeIdentifier(identifier),
        }),
      );
      const stateId = this.putPending(
        'login',
        { accountId: record ? account.id : null, serverLoginState, device },
        pendingIdentifier,
      );
      sendJson(res, 200, { login_state_id: stateId, opaque_credential_response: toArray(fromB64u(loginResponse)) });
    });

    route('POST', /^auth\/login\/finish$/, async (req, res, { body }) => {
      await this.ctx.ensureOpaque();
      const p = this.takePending(stringField(body, 'login_state_id'), 'login', 'login_state_id');
      const finalization = bytesField(body, 'opaque_credential_finalization', OPAQUE_SIZES.credentialFinalization);
      const account = p.accountId && this.state.accounts[p.accountId];
      let verified = false;
      if (account) {
        try {
          this.ctx.opaque.finishLogin({ serverLoginState: p.serverLoginState, finishLoginRequest: b64u(finalization) });
          verified = true;
        } catch {
          verified = false;
        }
      }
      if (!verified) throw new HttpError(401, 'invalid_credentials', 'Invalid credentials');
      if (account.totp_secret) {
        const mfaStateId = this.putPending('mfa', { accountId: account.id, device: p.device, attempts: 0 });
        sendJson(res, 200, { mfa_state_id: mfaStateId });
        return;
      }
      const device = this.ctx.deviceAuth.upsertDevice(account.id, p.device);
      const reply = this.loginSuccess(account, device);
      await this.ctx.store.saveAccount(account.id);
      sendJson(res, 200, reply);
    });

    route('POST', /^auth\/login\/totp$/, async (req, res, { body }) => {
      const stateId = stringField(body, 'mfa_state_id');
      const code = stringField(body, 'code', { maxLength: 64 }).trim();
      const p = this.takePending(stateId, 'mfa', 'mfa_state_id');
      const account = this.state.accounts[p.accountId];
      if (!account || !account.totp_secret) throw new HttpError(400, 'invalid_state', 'unknown or expired `mfa_state_id`');
      const step = totp.matchingStep(Buffer.from(account.totp_secret, 'base64'), code, this.ctx.now());
      // A code is good once: a step at or before the last accepted one is refused.
      if (step === null || (account.totp_last_step !== null && step <= account.totp_last_step)) {
        p.attempts += 1;
        if (p.attempts < MAX_TOTP_ATTEMPTS) this.pending.set(stateId, p);
        throw new HttpError(401, 'invalid_totp_code', 'Invalid verification code');
      }
      account.totp_last_step = step;
      const device = this.ctx.deviceAuth.upsertDevice(account.id, p.device);
      const reply = this.loginSuccess(account, device);
      await this.ctx.store.saveAccount(account.id);
      sendJson(res, 200, reply);
    });

    // Password reset is made from a trusted device where the account is unlocked: the request must carry that
    // account's device signature as well as the reset token.
    route('POST', /^auth\/password-reset\/start$/, async (req, res, incoming) => {
      await this.ctx.ensureOpaque();
      const auth = await this.ctx.deviceAuth.authenticate(req, incoming.rawBody);
      const body = incoming.body;
      const tokenText = stringField(body, 'token', { maxLength: 256 }).trim();
      const request = bytesField(body, 'opaque_registration_request', OPAQUE_SIZES.registrationRequest);
      const tokenHash = sha256Hex(tokenText);
      const entry = this.state.reset_tokens[tokenHash];
      if (!entry || entry.used || entry.expires_at <= this.ctx.now()) {
        throw new HttpError(400, 'invalid_reset_token', 'The reset token is not valid or has expired.');
      }
      if (entry.account_id !== auth.account.id) {
        throw new HttpError(403, 'reset_token_account_mismatch', 'The reset token belongs to another account.');
      }
      const { registrationResponse } = this.opaqueCall('opaque registration request', () =>
        this.ctx.opaque.createRegistrationResponse({
          serverSetup: this.state.server_setup,
          userIdentifier: auth.account.id,
          registrationRequest: b64u(request),
        }),
      );
      const stateId = this.putPending('reset', { accountId: auth.account.id, tokenHash, kdf: this.kdfParams() });
      sendJson(res, 200, { reset_state_id: stateId, opaque_registration_response: toArray(fromB64u(registrationResponse)) });
    });

    route('POST', /^auth\/password-reset\/finish$/, async (req, res, incoming) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, incoming.rawBody);
      const body = incoming.body;
      const p = this.takePending(stringField(body, 'reset_state_id'), 'reset', 'reset_state_id');
      const kdfSalt = bytesField(body, 'kdf_salt', 32);
      const wrappedVaultKey = nonEmptyBytesField(body, 'wrapped_vault_key', 1024);
      const upload = bytesField(body, 'opaque_registration_upload', OPAQUE_SIZES.registrationUpload);
      if (p.accountId !== auth.account.id) {
        throw new HttpError(403, 'reset_token_account_mismatch', 'The reset token belongs to another account.');
      }
      const entry = this.state.reset_tokens[p.tokenHash];
      if (!entry || entry.used || entry.expires_at <= this.ctx.now()) {
        throw new HttpError(400, 'invalid_reset_token', 'The reset token is not valid or has expired.');
      }
      const account = auth.account;
      account.registration_record = b64u(upload);
      account.kdf_salt = kdfSalt.toString('base64');
      account.kdf = p.kdf;
      account.wrapped_vault_key = wrappedVaultKey.toString('base64');
      entry.used = true;
      await this.ctx.store.saveAccount(account.id);
      sendJson(res, 200, {});
    });

    route('POST', /^auth\/device\/refresh$/, async (req, res, { rawBody }) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, rawBody);
      const { token, expiresAt } = this.ctx.deviceAuth.refreshToken(auth);
      await this.ctx.store.saveAccount(auth.account.id);
      sendJson(res, 200, { device_token: toArray(token), expires_at: rfc3339(expiresAt) });
      token.fill(0);
    });
  }

  // Issues a reset token for an account (reachable only through the test hooks).
  issueResetToken(accountId) {
    const token = crypto.randomBytes(16).toString('hex');
    this.state.reset_tokens[sha256Hex(token)] = {
      account_id: accountId,
      expires_at: this.ctx.now() + RESET_TOKEN_TTL_MS,
      used: false,
    };
    return token;
  }
}

module.exports = { Accounts, DEFAULT_KDF, normalizeIdentifier, OPAQUE_SIZES };
