'use strict';
// Test-only endpoints under /test/. They exist only when the server was started with --test-mode: they make
// accounts and devices without sign-in, read the server's state, change profiles, expire or revoke devices,
// compact vaults, issue password-reset tokens, enable TOTP, change limits, set the server's clock, inject faults,
// serve avatar pictures, set the registration mode, make invite codes, and act as another device of an account.

const crypto = require('node:crypto');
const { HttpError, sendJson, PUSH_BODY_LIMIT } = require('./http_util');
const { serverItem } = require('./vaults');
const totp = require('./totp');
const { publicKeyFromBase64 } = require('./device_auth');
const { invalid, optionalField, bytes, uuid, toArray, rfc3339, uuidv7 } = require('./wire');
const { REGISTRATION_MODES, inviteHash, newInviteCode } = require('./accounts');

function optionalString(body, name) {
  const v = optionalField(body, name);
  if (v !== undefined && typeof v !== 'string') throw invalid(`\`${name}\` must be a string`);
  return v;
}

function optionalPositiveInt(body, name) {
  const v = optionalField(body, name);
  if (v !== undefined && (!Number.isInteger(v) || v < 1)) throw invalid(`\`${name}\` must be a positive integer`);
  return v;
}

// A device description for a test device: the given public key, or a fresh key pair whose private half is
// returned so the test can sign as that device.
function testDevice(body) {
  let publicKey = optionalString(body, 'signing_public_key');
  let privateKey;
  if (publicKey === undefined) {
    const pair = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
    const jwk = pair.publicKey.export({ format: 'jwk' });
    publicKey = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'), Buffer.from(jwk.y, 'base64url')]).toString(
      'base64',
    );
    privateKey = pair.privateKey.export({ format: 'der', type: 'pkcs8' });
  } else {
    try {
      publicKeyFromBase64(publicKey);
    } catch (err) {
      throw invalid(`\`signing_public_key\`: ${err.message}`);
    }
  }
  return {
    info: {
      fingerprint: crypto.randomBytes(16),
      os: 'test',
      name: optionalString(body, 'device_name') || 'test device',
      version: '0.1.1',
      signing_public_key: publicKey,
    },
    privateKey,
  };
}

class TestHooks {
  constructor(ctx) {
    this.ctx = ctx;
  }

  get storage() {
    return this.ctx.storage;
  }

  async account(id) {
    const account = await this.storage.account(uuid(id, 'account id'));
    if (!account) throw new HttpError(404, 'account_not_found', 'no such account');
    return account;
  }

  async vault(id) {
    const vault = await this.storage.vault(uuid(id, 'vault id'));
    if (!vault) throw new HttpError(404, 'vault_not_found', 'no such vault');
    return vault;
  }

  async device(id) {
    const device = await this.storage.device(uuid(id, 'device id'));
    if (!device) throw new HttpError(404, 'device_not_found', 'no such device');
    return device;
  }

  async credentials(account, deviceId, token, info, privateKey) {
    const out = {
      login_success: await this.ctx.accounts.loginSuccessReply(account, token),
      device_id: deviceId,
      device_token: toArray(token),
      expires_at: rfc3339(this.ctx.now() + this.ctx.deviceAuth.tokenLifetimeMs()),
      signing_public_key: info.signing_public_key,
    };
    if (privateKey) out.private_key_pkcs8 = toArray(privateKey);
    return out;
  }

  register(addRoute) {
    // Hooks may carry a whole seeded vault.
    const route = (method, pattern, handler) => addRoute(method, pattern, handler, { bodyLimit: PUSH_BODY_LIMIT });

    // Creates an account with its personal vault and one device, as a finished sign-up would (whatever the
    // registration mode). With "password" the account is also registered for OPAQUE sign-in (with the client's key
    // stretching).
    route('POST', /^test\/accounts$/, async (req, res, { body }) => {
      const suffix = crypto.randomBytes(4).toString('hex');
      const username = optionalString(body, 'username') || `user-${suffix}`;
      const email = (optionalString(body, 'email') || `${username}@example.test`).toLowerCase();
      const password = optionalString(body, 'password');
      await this.storage.checkNamesFree(username, email);
      const field = (name, fallback) => {
        const v = optionalField(body, name);
        return v === undefined ? fallback : bytes(v, name);
      };
      const accountId = uuidv7();
      let registrationRecord = null;
      if (password !== undefined) {
        await this.ctx.ensureOpaque();
        registrationRecord = this.ctx.registerOpaquePassword(accountId, password);
      }
      const { info, privateKey } = testDevice(body);
      const { account, deviceId, token } = await this.ctx.accounts.createAccount({
        id: accountId,
        username,
        email,
        kdfSalt: field('kdf_salt', crypto.randomBytes(32)),
        wrappedVaultKey: field('wrapped_vault_key', crypto.randomBytes(64)),
        vaultName: field('vault_name', crypto.randomBytes(40)),
        registrationRecord,
        device: { ...info, fingerprint: info.fingerprint.toString('hex') },
      });
      sendJson(res, 200, {
        user_id: account.id,
        username: account.username,
        email: account.email,
        avatar_color: account.avatar_color,
        created_at: account.created_at,
        vault_id: account.personal_vault_id,
        ...(await this.credentials(account, deviceId, token, info, privateKey)),
      });
    });

    route('GET', /^test\/accounts\/([^/]+)$/, async (req, res, { params }) => {
      const a = await this.account(params[0]);
      const devices = (await this.storage.devicesOf(a.id)).map((d) => ({ id: d.id, name: d.name, os: d.os, version: d.version, revoked: d.revoked }));
      sendJson(res, 200, {
        user_id: a.id,
        username: a.username,
        email: a.email,
        avatar_color: a.avatar_color,
        avatar_url: a.avatar_url,
        created_at: a.created_at,
        vault_id: a.personal_vault_id,
        kdf_salt: toArray(a.kdf_salt),
        kdf: this.ctx.accounts.accountKdfParams(a),
        wrapped_vault_key: toArray(a.wrapped_vault_key),
        totp_enabled: Boolean(a.totp_secret),
        devices,
        event_streams: this.ctx.events.count(a.id),
      });
    });

    route('POST', /^test\/accounts\/([^/]+)\/devices$/, async (req, res, { params, body }) => {
      const account = await this.account(params[0]);
      const { info, privateKey } = testDevice(body);
      const { token, row } = this.ctx.accounts.newToken();
      const deviceId = await this.storage.addDevice({
        accountId: account.id,
        device: { id: uuidv7(), ...info, fingerprint: info.fingerprint.toString('hex') },
        token: row,
        now: this.ctx.now(),
      });
      sendJson(res, 200, await this.credentials(account, deviceId, token, info, privateKey));
    });

    route('POST', /^test\/accounts\/([^/]+)\/profile$/, async (req, res, { params, body }) => {
      const account = await this.account(params[0]);
      const username = optionalString(body, 'username');
      const color = optionalString(body, 'avatar_color');
      const fields = {};
      if (username !== undefined) fields.username = username;
      if (color !== undefined) fields.avatar_color = color;
      if (Object.prototype.hasOwnProperty.call(body, 'avatar_url')) {
        const url = body.avatar_url;
        if (url !== null && typeof url !== 'string') throw invalid('`avatar_url` must be a string or null');
        fields.avatar_url = url;
      }
      await this.storage.updateAccount(account.id, fields);
      const profile = this.ctx.vaults.profileOf({ ...account, ...fields });
      await this.ctx.events.send(account.id, 'profile', profile);
      sendJson(res, 200, profile);
    });

    route('POST', /^test\/accounts\/([^/]+)\/totp$/, async (req, res, { params, body }) => {
      const account = await this.account(params[0]);
      const given = optionalField(body, 'secret');
      const secret = given === undefined ? crypto.randomBytes(20) : bytes(given, 'secret');
      if (secret.length < 10) throw invalid('`secret` must hold at least 10 bytes');
      await this.storage.updateAccount(account.id, { totp_secret: secret, totp_last_step: null });
      sendJson(res, 200, { secret: toArray(secret), secret_base32: totp.base32(secret) });
    });

    route('GET', /^test\/accounts\/([^/]+)\/totp-code$/, async (req, res, { params }) => {
      const account = await this.account(params[0]);
      if (!account.totp_secret) throw new HttpError(400, 'totp_not_enabled', 'TOTP is not enabled for this account');
      sendJson(res, 200, { code: totp.totpAt(account.totp_secret, this.ctx.now()) });
    });

    route('POST', /^test\/accounts\/([^/]+)\/reset-token$/, async (req, res, { params }) => {
      const account = await this.account(params[0]);
      sendJson(res, 200, { token: await this.ctx.accounts.issueResetToken(account.id) });
    });

    route('POST', /^test\/devices\/([^/]+)\/expire$/, async (req, res, { params }) => {
      const device = await this.device(params[0]);
      await this.storage.expireDevice(device.id, this.ctx.now());
      sendJson(res, 200, { device_id: device.id });
    });

    route('POST', /^test\/devices\/([^/]+)\/revoke$/, async (req, res, { params }) => {
      const device = await this.device(params[0]);
      await this.storage.revokeDevice(device.id);
      await this.ctx.events.endDevice(device.id);
      sendJson(res, 200, { device_id: device.id });
    });

    route('GET', /^test\/vaults\/([^/]+)$/, async (req, res, { params }) => {
      const v = await this.vault(params[0]);
      const items = await this.storage.itemsAfter(v.id, -1, v.latest_version, Number.MAX_SAFE_INTEGER);
      sendJson(res, 200, {
        id: v.id,
        account_id: v.account_id,
        latest_version: v.latest_version,
        min_retained_version: v.min_retained_version,
        items: items.map(serverItem),
        acks: await this.storage.acks(v.id),
      });
    });

    route('POST', /^test\/vaults\/([^/]+)\/compact$/, async (req, res, { params }) => {
      const v = await this.vault(params[0]);
      sendJson(res, 200, await this.storage.compact(v.id));
    });

    // Pushes as another device of the vault's account, without signing: the same checks, versions, conflicts
    // and events as a real push.
    route('POST', /^test\/vaults\/([^/]+)\/push$/, async (req, res, { params, body }) => {
      const v = await this.vault(params[0]);
      const deviceId = optionalField(body, 'device_id');
      const origin = deviceId === undefined ? uuidv7() : (await this.device(deviceId)).id;
      sendJson(res, 200, await this.ctx.vaults.applyPush(v, body.ops, origin));
    });

    route('POST', /^test\/config$/, async (req, res, { body }) => {
      const config = { ...this.ctx.config };
      const pageSize = optionalPositiveInt(body, 'page_size');
      const maxOps = optionalPositiveInt(body, 'max_push_ops');
      const window = optionalPositiveInt(body, 'signature_window_s');
      const maxPending = optionalPositiveInt(body, 'max_pending_states');
      const maxPerIdentifier = optionalPositiveInt(body, 'max_pending_per_identifier');
      if (pageSize !== undefined) config.page_size = pageSize;
      if (maxOps !== undefined) config.max_push_ops = maxOps;
      if (window !== undefined) config.signature_window_s = window;
      if (maxPending !== undefined) config.max_pending_states = maxPending;
      if (maxPerIdentifier !== undefined) config.max_pending_per_identifier = maxPerIdentifier;
      const kdf = optionalField(body, 'kdf');
      if (kdf !== undefined) {
        config.kdf = {
          memory: optionalPositiveInt(kdf, 'memory'),
          iterations: optionalPositiveInt(kdf, 'iterations'),
          parallelism: optionalPositiveInt(kdf, 'parallelism'),
        };
        for (const k of Object.keys(config.kdf)) if (config.kdf[k] === undefined) delete config.kdf[k];
      }
      await this.storage.setSetting('config', config);
      this.ctx.config = config;
      sendJson(res, 200, { ...config, kdf: this.ctx.accounts.kdfParams() });
    });

    // The registration mode, as the administration command sets it: {"mode": "open" | "closed" | "invite"}.
    route('POST', /^test\/registration$/, async (req, res, { body }) => {
      if (!REGISTRATION_MODES.includes(body.mode)) throw invalid('`mode` must be "open", "closed" or "invite"');
      await this.storage.setSetting('registration', body.mode);
      sendJson(res, 200, { registration: body.mode });
    });

    // A new single-use invite code, as the administration command makes one.
    route('POST', /^test\/invites$/, async (req, res) => {
      const code = newInviteCode();
      await this.storage.createInvite(inviteHash(code), { now: this.ctx.now() });
      sendJson(res, 200, { code });
    });

    // An avatar picture served at /avatars/{name}: { name, png_base64 }.
    route('POST', /^test\/avatars$/, (req, res, { body }) => {
      const name = optionalString(body, 'name');
      const png = optionalString(body, 'png_base64');
      if (!name || name.includes('/')) throw invalid('`name` must be a non-empty text without "/"');
      if (png === undefined) throw invalid('`png_base64` is required');
      this.ctx.avatars.put(name, Buffer.from(png, 'base64'));
      sendJson(res, 200, {});
    });

    // Stops the server's clock at "now_ms" (Unix milliseconds) until set again; null lets it run with the real
    // time again. Timers are not affected: only what the server compares with the time (signature windows, token
    // and state expiry, TOTP steps, sign-in delays).
    route('POST', /^test\/clock$/, (req, res, { body }) => {
      const nowMs = optionalField(body, 'now_ms');
      if (nowMs !== undefined && (!Number.isSafeInteger(nowMs) || nowMs < 0)) {
        throw invalid('`now_ms` must be Unix milliseconds');
      }
      this.ctx.setClock(nowMs);
      sendJson(res, 200, { now_ms: this.ctx.now() });
    });

    // Ends open event streams cleanly (all, or one account's), as a server restart or a proxy would.
    route('POST', /^test\/events\/end$/, (req, res, { body }) => {
      const accountId = optionalField(body, 'account_id');
      const wanted = accountId === undefined ? undefined : uuid(accountId, 'account_id');
      const ended = this.ctx.events.end((s) => wanted === undefined || s.accountId === wanted);
      sendJson(res, 200, { ended });
    });

    // What the API requests since the last clearing carried: method, target, status, the client headers, whether
    // a bearer token and a signature were present, and the device whose signature verified.
    route('GET', /^test\/requests$/, (req, res) => sendJson(res, 200, { requests: this.ctx.requestLog }));

    // Adds each request's body to the list above from now on ({"capture": true}) or no longer ({"capture": false}).
    route('POST', /^test\/requests\/bodies$/, (req, res, { body }) => {
      if (typeof body.capture !== 'boolean') throw invalid('`capture` must be a boolean');
      this.ctx.captureRequestBodies = body.capture;
      sendJson(res, 200, { capture: body.capture });
    });

    route('DELETE', /^test\/requests$/, (req, res) => {
      this.ctx.requestLog.length = 0;
      sendJson(res, 200, {});
    });

    route('POST', /^test\/faults$/, (req, res, { body }) => {
      sendJson(res, 200, { id: this.ctx.faults.add(body) });
    });

    route('DELETE', /^test\/faults$/, (req, res) => {
      this.ctx.faults.clear();
      sendJson(res, 200, {});
    });

    // Which process answered, and how many event streams it holds (an instance of several workers: a test finds
    // a connection served by the worker it wants).
    route('GET', /^test\/process$/, (req, res) => sendJson(res, 200, { pid: process.pid, streams: this.ctx.events.count() }));
  }
}

module.exports = { TestHooks };
