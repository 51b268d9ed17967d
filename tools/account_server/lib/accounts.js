'use strict';
// Account endpoints: key-derivation parameters, OPAQUE registration and login, the TOTP step, password reset and
// device token refresh, and the server's registration mode.
//
// The password never reaches the server: OPAQUE gives it a registration record, and a login proves knowledge of
// the password without revealing it. Every flow keeps its in-between state in the database under a random state id
// for a few minutes, so that any instance can finish what another started; a state id is good for one finish only.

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
  optionalField,
  toArray,
  rfc3339,
  uuidv7,
  sha256Hex,
} = require('./wire');

const STATE_TTL_MS = 10 * 60 * 1000;
// Pending sign-up and sign-in states of one client address: past the bound a start is refused with 429 (nothing
// pending is dropped). One identifier holds a few at most: a new start drops the oldest, so a flood of starts for a
// name costs its owner at most a retry, never a lock-out.
const DEFAULT_MAX_PENDING_PER_CLIENT = 64;
const DEFAULT_MAX_PENDING_PER_IDENTIFIER = 8;
const MAX_TOTP_ATTEMPTS = 5;
const RESET_TOKEN_TTL_MS = 60 * 60 * 1000;
const DEFAULT_KDF = { memory: 65536, iterations: 3, parallelism: 4 };
const AVATAR_COLORS = ['#E5484D', '#F76B15', '#FFC53D', '#46A758', '#12A594', '#0090FF', '#8E4EC6', '#D6409F'];
const REGISTRATION_MODES = ['open', 'closed', 'invite'];

// Failed sign-ins: per account, a few are free and then each one doubles the wait before the next attempt; per
// client address likewise with more free ones (many people may share one address). A quiet hour forgets them.
const THROTTLE = {
  account: { free: 3, firstDelayMs: 1000, maxDelayMs: 15 * 60 * 1000 },
  client: { free: 10, firstDelayMs: 1000, maxDelayMs: 15 * 60 * 1000 },
  forgetAfterMs: 60 * 60 * 1000,
};

function throttleDelay(rule) {
  return (failures) => (failures <= rule.free ? 0 : Math.min(rule.maxDelayMs, rule.firstDelayMs * 2 ** (failures - rule.free - 1)));
}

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

// Invite codes are compared without case, spaces or dashes.
function inviteHash(code) {
  return sha256Hex(code.toUpperCase().replace(/[\s-]/g, ''));
}

function newInviteCode() {
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const bytes = crypto.randomBytes(16);
  const chars = Array.from(bytes, (b) => alphabet[b % alphabet.length]).join('');
  return chars.match(/.{4}/g).join('-');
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
    fingerprint: bytesField(device, 'fingerprint', 16).toString('hex'),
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
  }

  get storage() {
    return this.ctx.storage;
  }

  get config() {
    return this.ctx.config;
  }

  // The costs a new account key is made with now.
  kdfParams() {
    return { ...DEFAULT_KDF, ...(this.config.kdf || {}) };
  }

  // The costs an account's key was made with: kept with its salt, so that a later change of the configuration does
  // not lock the account out of its key on a new device. An account stored before the costs were kept gets the
  // configuration's, as it always did.
  accountKdfParams(account) {
    return account.kdf ? { ...account.kdf } : this.kdfParams();
  }

  findAccountByIdentifier(identifier) {
    return this.storage.accountByIdentifier(normalizeIdentifier(identifier));
  }

  // A salt for an identifier without an account, stable across requests, so the parameters reply does not tell
  // whether an account exists.
  unknownIdentifierSalt(identifier) {
    return crypto.createHmac('sha256', this.ctx.secrets.unknownSaltKey).update(normalizeIdentifier(identifier)).digest();
  }

  // Keeps a flow's state under a new random id (see the bounds above).
  async putPending(req, kind, data, identifierKey) {
    const id = crypto.randomBytes(24).toString('base64url');
    await this.storage.putPending({
      id,
      kind,
      identifierKey,
      clientKey: this.ctx.clientAddress(req),
      expiresAt: this.ctx.now() + STATE_TTL_MS,
      data,
      now: this.ctx.now(),
      perIdentifier: this.config.max_pending_per_identifier || DEFAULT_MAX_PENDING_PER_IDENTIFIER,
      perClient: this.config.max_pending_states || DEFAULT_MAX_PENDING_PER_CLIENT,
    });
    return id;
  }

  // Takes a state out (it is good for one use); throws when unknown, expired or of another flow.
  async takePending(id, kind, field) {
    const p = typeof id === 'string' ? await this.storage.takePending(id) : null;
    if (!p || p.kind !== kind || p.expires_at <= this.ctx.now()) {
      throw new HttpError(400, 'invalid_state', `unknown or expired \`${field}\``);
    }
    return p;
  }

  avatarColorFor(id) {
    return AVATAR_COLORS[parseInt(id.replace(/-/g, '').slice(-2), 16) % AVATAR_COLORS.length];
  }

  newToken() {
    const token = crypto.randomBytes(32);
    const now = this.ctx.now();
    return { token, row: { hash: sha256Hex(token), expires_at: now + this.ctx.deviceAuth.tokenLifetimeMs(), grace_until: now + this.ctx.deviceAuth.graceMs() } };
  }

  // Creates an account with its personal vault and its first device and token. Used by the registration finish and
  // the test hooks. Resolves to { account, deviceId, token }.
  async createAccount({ username, email, kdfSalt, kdf, wrappedVaultKey, vaultName, registrationRecord, id, device, inviteCode }) {
    const now = this.ctx.now();
    const accountId = id || uuidv7();
    const account = {
      id: accountId,
      username,
      email,
      avatar_color: this.avatarColorFor(accountId),
      avatar_url: null,
      created_at: rfc3339(now),
      kdf_salt: kdfSalt,
      kdf: { ...(kdf || this.kdfParams()) },
      wrapped_vault_key: wrappedVaultKey,
      registration_record: registrationRecord || null,
      personal_vault_id: uuidv7(),
    };
    const { token, row } = this.newToken();
    const deviceId = await this.storage.createAccount({
      account,
      vaultName,
      device: { id: uuidv7(), ...device },
      token: row,
      inviteHash: inviteCode === undefined ? undefined : inviteHash(inviteCode),
      now,
    });
    return { account, deviceId, token };
  }

  async loginSuccessReply(account, token) {
    const vault = await this.storage.vault(account.personal_vault_id);
    return {
      user_id: account.id,
      username: account.username,
      avatar_color: account.avatar_color,
      avatar_url: account.avatar_url,
      created_at: account.created_at,
      device_token: toArray(token),
      vault: {
        id: vault.id,
        name: toArray(vault.name),
        key: toArray(account.wrapped_vault_key),
      },
    };
  }

  // Registers the device of a finished sign-in with a new token and answers with the login success.
  async signedIn(res, account, device, totpStep) {
    const { token, row } = this.newToken();
    await this.storage.signedIn({ accountId: account.id, device: { id: uuidv7(), ...device }, token: row, now: this.ctx.now(), totpStep });
    const reply = await this.loginSuccessReply(account, token);
    token.fill(0);
    sendJson(res, 200, reply);
  }

  opaqueCall(step, fn) {
    try {
      return fn();
    } catch (err) {
      throw new HttpError(400, 'invalid_opaque_message', `${step}: ${err && err.message ? err.message : err}`);
    }
  }

  async registrationMode() {
    const mode = await this.storage.setting('registration');
    return REGISTRATION_MODES.includes(mode) ? mode : this.ctx.defaultRegistration;
  }

  // Refuses a sign-up start the registration mode does not allow (403); resolves to the invite code it carries.
  async checkRegistration(body) {
    const mode = await this.registrationMode();
    const code = optionalField(body, 'invite_code');
    if (code !== undefined && typeof code !== 'string') throw invalid('`invite_code` must be a string');
    if (mode === 'closed') throw new HttpError(403, 'registration_closed', 'This server does not take new accounts.');
    if (mode !== 'invite') return undefined;
    if (code === undefined || code.trim() === '') {
      throw new HttpError(403, 'invite_required', 'This server takes new accounts by invitation: enter your invite code.');
    }
    if (code.length > 128 || !(await this.storage.inviteValid(inviteHash(code), this.ctx.now()))) {
      throw new HttpError(403, 'invite_invalid', 'The invite code is not valid or was used already.');
    }
    return code;
  }

  throttleKeys(req, accountKey) {
    return [`account:${accountKey}`, `client:${this.ctx.clientAddress(req)}`];
  }

  // Refuses a sign-in attempt while failed ones make it wait (429 with the seconds left).
  async checkThrottle(req, accountKey) {
    const until = await this.storage.blockedUntil(this.throttleKeys(req, accountKey));
    const now = this.ctx.now();
    if (until > now) {
      const seconds = Math.ceil((until - now) / 1000);
      throw new HttpError(
        429,
        'too_many_attempts',
        `Too many failed sign-ins; try again in ${seconds} s.`,
        { retry_after: seconds },
        { 'retry-after': String(seconds) },
      );
    }
  }

  async recordFailedSignIn(req, accountKey) {
    const [accountThrottle, clientThrottle] = this.throttleKeys(req, accountKey);
    const now = this.ctx.now();
    // One transaction per key keeps the delay rules apart.
    await this.storage.recordFailure([accountThrottle], now, throttleDelay(THROTTLE.account), THROTTLE.forgetAfterMs);
    await this.storage.recordFailure([clientThrottle], now, throttleDelay(THROTTLE.client), THROTTLE.forgetAfterMs);
    this.ctx.metrics.count('quorvane_failed_sign_ins_total');
  }

  register(route) {
    route('GET', /^auth\/params$/, (req, res) => sendJson(res, 200, this.kdfParams()));

    route('GET', /^server-info$/, async (req, res) => sendJson(res, 200, { registration: await this.registrationMode() }));

    route('GET', /^auth\/params\/(.+)$/, async (req, res, { params }) => {
      const account = await this.findAccountByIdentifier(params[0]);
      const salt = account ? account.kdf_salt : this.unknownIdentifierSalt(params[0]);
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
      const inviteCode = await this.checkRegistration(body);
      await this.storage.checkNamesFree(username, email);

      const accountId = uuidv7();
      const { registrationResponse } = this.opaqueCall('opaque registration request', () =>
        this.ctx.opaque.createRegistrationResponse({
          serverSetup: this.ctx.secrets.serverSetup,
          userIdentifier: accountId,
          registrationRequest: b64u(request),
        }),
      );
      // The client asked for the costs just before this start; the account keeps those with its salt.
      const stateId = await this.putPending(
        req,
        'register',
        {
          accountId,
          username,
          email,
          kdfSalt: kdfSalt.toString('base64'),
          kdf: this.kdfParams(),
          wrappedVaultKey: wrappedVaultKey.toString('base64'),
          vaultName: vaultName.toString('base64'),
          device,
          inviteCode,
        },
        `register:${email}`,
      );
      sendJson(res, 200, {
        registration_state_id: stateId,
        opaque_registration_response: toArray(fromB64u(registrationResponse)),
      });
    });

    route('POST', /^auth\/register\/finish$/, async (req, res, { body }) => {
      const p = (await this.takePending(stringField(body, 'registration_state_id'), 'register', 'registration_state_id')).data;
      const upload = bytesField(body, 'opaque_registration_upload', OPAQUE_SIZES.registrationUpload);
      // The names may have been taken since the start: the account is made only if they are still free.
      const { account, token } = await this.createAccount({
        id: p.accountId,
        username: p.username,
        email: p.email,
        kdfSalt: Buffer.from(p.kdfSalt, 'base64'),
        kdf: p.kdf,
        wrappedVaultKey: Buffer.from(p.wrappedVaultKey, 'base64'),
        vaultName: Buffer.from(p.vaultName, 'base64'),
        registrationRecord: b64u(upload),
        device: p.device,
        inviteCode: p.inviteCode ?? undefined,
      });
      const reply = await this.loginSuccessReply(account, token);
      token.fill(0);
      this.ctx.log({ level: 'info', msg: 'account created', account: account.id });
      sendJson(res, 200, reply);
    });

    route('POST', /^auth\/login\/start$/, async (req, res, { body }) => {
      await this.ctx.ensureOpaque();
      const identifier = stringField(body, 'identifier', { maxLength: 320 });
      const device = readDeviceInfo(body);
      const request = bytesField(body, 'opaque_credential_request', OPAQUE_SIZES.credentialRequest);
      const account = await this.findAccountByIdentifier(identifier);
      const accountKey = account ? account.id : normalizeIdentifier(identifier);
      await this.checkThrottle(req, accountKey);
      const record = account && account.registration_record;
      // Without an account the library answers with a fake response of the same shape, so that the reply does
      // not reveal whether the identifier exists; the finish then fails like a wrong password.
      const { serverLoginState, loginResponse } = this.opaqueCall('opaque credential request', () =>
        this.ctx.opaque.startLogin({
          serverSetup: this.ctx.secrets.serverSetup,
          registrationRecord: record || null,
          startLoginRequest: b64u(request),
          userIdentifier: account ? account.id : normalizeIdentifier(identifier),
        }),
      );
      const stateId = await this.putPending(
        req,
        'login',
        { accountId: record ? account.id : null, accountKey, serverLoginState, device },
        `login:${accountKey}`,
      );
      sendJson(res, 200, { login_state_id: stateId, opaque_credential_response: toArray(fromB64u(loginResponse)) });
    });

    route('POST', /^auth\/login\/finish$/, async (req, res, { body }) => {
      await this.ctx.ensureOpaque();
      const p = (await this.takePending(stringField(body, 'login_state_id'), 'login', 'login_state_id')).data;
      const finalization = bytesField(body, 'opaque_credential_finalization', OPAQUE_SIZES.credentialFinalization);
      await this.checkThrottle(req, p.accountKey);
      const account = p.accountId && (await this.storage.account(p.accountId));
      let verified = false;
      if (account) {
        try {
          this.ctx.opaque.finishLogin({ serverLoginState: p.serverLoginState, finishLoginRequest: b64u(finalization) });
          verified = true;
        } catch {
          verified = false;
        }
      }
      if (!verified) {
        await this.recordFailedSignIn(req, p.accountKey);
        throw new HttpError(401, 'invalid_credentials', 'Invalid credentials');
      }
      await this.storage.clearFailures(`account:${p.accountKey}`);
      if (account.disabled) throw new HttpError(403, 'account_disabled', 'This account is disabled.');
      if (account.totp_secret) {
        const mfaStateId = await this.putPending(req, 'mfa', { accountId: account.id, device: p.device, attempts: 0 });
        sendJson(res, 200, { mfa_state_id: mfaStateId });
        return;
      }
      await this.signedIn(res, account, p.device);
    });

    route('POST', /^auth\/login\/totp$/, async (req, res, { body }) => {
      const stateId = stringField(body, 'mfa_state_id');
      const code = stringField(body, 'code', { maxLength: 64 }).trim();
      const pending = await this.takePending(stateId, 'mfa', 'mfa_state_id');
      const p = pending.data;
      const account = await this.storage.account(p.accountId);
      if (!account || !account.totp_secret) throw new HttpError(400, 'invalid_state', 'unknown or expired `mfa_state_id`');
      const step = totp.matchingStep(account.totp_secret, code, this.ctx.now());
      // A code is good once: a step at or before the last accepted one is refused.
      if (step === null || (account.totp_last_step !== null && step <= account.totp_last_step)) {
        p.attempts += 1;
        if (p.attempts < MAX_TOTP_ATTEMPTS) await this.storage.restorePending(stateId, pending);
        throw new HttpError(401, 'invalid_totp_code', 'Invalid verification code');
      }
      await this.signedIn(res, account, p.device, step);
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
      const entry = await this.storage.resetToken(tokenHash);
      if (!entry || entry.used || entry.expires_at <= this.ctx.now()) {
        throw new HttpError(400, 'invalid_reset_token', 'The reset token is not valid or has expired.');
      }
      if (entry.account_id !== auth.account.id) {
        throw new HttpError(403, 'reset_token_account_mismatch', 'The reset token belongs to another account.');
      }
      const { registrationResponse } = this.opaqueCall('opaque registration request', () =>
        this.ctx.opaque.createRegistrationResponse({
          serverSetup: this.ctx.secrets.serverSetup,
          userIdentifier: auth.account.id,
          registrationRequest: b64u(request),
        }),
      );
      const stateId = await this.putPending(req, 'reset', { accountId: auth.account.id, tokenHash, kdf: this.kdfParams() });
      sendJson(res, 200, { reset_state_id: stateId, opaque_registration_response: toArray(fromB64u(registrationResponse)) });
    });

    route('POST', /^auth\/password-reset\/finish$/, async (req, res, incoming) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, incoming.rawBody);
      const body = incoming.body;
      const p = (await this.takePending(stringField(body, 'reset_state_id'), 'reset', 'reset_state_id')).data;
      const kdfSalt = bytesField(body, 'kdf_salt', 32);
      const wrappedVaultKey = nonEmptyBytesField(body, 'wrapped_vault_key', 1024);
      const upload = bytesField(body, 'opaque_registration_upload', OPAQUE_SIZES.registrationUpload);
      if (p.accountId !== auth.account.id) {
        throw new HttpError(403, 'reset_token_account_mismatch', 'The reset token belongs to another account.');
      }
      await this.storage.finishReset({
        tokenHash: p.tokenHash,
        accountId: auth.account.id,
        now: this.ctx.now(),
        fields: { registration_record: b64u(upload), kdf_salt: kdfSalt, kdf: p.kdf, wrapped_vault_key: wrappedVaultKey },
      });
      sendJson(res, 200, {});
    });

    route('POST', /^auth\/device\/refresh$/, async (req, res, { rawBody }) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, rawBody);
      const { token, row } = this.newToken();
      await this.storage.refreshToken({ oldHash: auth.tokenHash, deviceId: auth.device.id, token: row, now: this.ctx.now(), graceUntil: row.grace_until });
      sendJson(res, 200, { device_token: toArray(token), expires_at: rfc3339(row.expires_at) });
      token.fill(0);
    });
  }

  // Issues a reset token for an account (reachable only through the test hooks).
  async issueResetToken(accountId) {
    const token = crypto.randomBytes(16).toString('hex');
    await this.storage.addResetToken(sha256Hex(token), accountId, this.ctx.now() + RESET_TOKEN_TTL_MS);
    return token;
  }
}

module.exports = {
  Accounts,
  DEFAULT_KDF,
  normalizeIdentifier,
  OPAQUE_SIZES,
  REGISTRATION_MODES,
  THROTTLE,
  inviteHash,
  newInviteCode,
  throttleDelay,
};
