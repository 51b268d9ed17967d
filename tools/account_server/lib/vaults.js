'use strict';
// Vault sync endpoints: push (all or nothing), pull page by page, acknowledgements, and history compaction.
//
// Every vault has one version counter; each applied operation takes the next version, so the versions of a
// vault's items are distinct and a pull from version v is simply "every item whose version is above v", ordered
// by version. A deleted item keeps its last blob (the client reads the item kind from it). Compaction forgets the
// deleted items; a client that asks from a version older than the compaction is told so and pulls everything.

const { HttpError, sendJson, sendJsonText, PUSH_BODY_LIMIT } = require('./http_util');
const { invalid, field, uuid, uuidField, versionField, objectField, bytes, toArray, rfc3339 } = require('./wire');

const DEFAULT_PAGE_SIZE = 500;
const DEFAULT_MAX_PUSH_OPS = 100000;

function serverItem(item) {
  return {
    id: item.id,
    blob: toArray(item.blob),
    is_deleted: item.is_deleted,
    version: item.version,
    created_at: item.created_at,
    updated_at: item.updated_at,
  };
}

const DECIMAL = Array.from({ length: 256 }, (_, i) => Buffer.from(String(i)));

// A byte string as the JSON bytes of its array of numbers, e.g. [1,2,255].
function byteArrayJson(bytes) {
  const out = Buffer.allocUnsafe(bytes.length * 4 + 2);
  let o = 0;
  out[o++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) out[o++] = 0x2c; // ,
    const digits = DECIMAL[bytes[i]];
    for (let k = 0; k < digits.length; k++) out[o++] = digits[k];
  }
  out[o++] = 0x5d; // ]
  return out.subarray(0, o);
}

// The JSON bytes of one item. Pull pages are assembled from these without a JSON writer: large vaults are pulled
// often.
function serverItemJson(item) {
  return Buffer.concat([
    Buffer.from(`{"id":${JSON.stringify(item.id)},"blob":`),
    byteArrayJson(item.blob),
    Buffer.from(
      `,"is_deleted":${item.is_deleted},"version":${item.version},"created_at":${JSON.stringify(item.created_at)},` +
        `"updated_at":${JSON.stringify(item.updated_at)}}`,
    ),
  ]);
}

const COMMA = Buffer.from(',');

// One operation of a push batch: {"Upsert":{...}} or {"Delete":{...}}.
function readOp(value, index) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw invalid(`ops[${index}] must be an object`);
  const keys = Object.keys(value);
  if (keys.length !== 1 || (keys[0] !== 'Upsert' && keys[0] !== 'Delete')) {
    throw invalid(`ops[${index}] must be {"Upsert":{...}} or {"Delete":{...}}`);
  }
  const kind = keys[0];
  const inner = objectField(value, kind);
  const op = {
    kind,
    id: uuidField(inner, 'id'),
    item_id: uuidField(inner, 'item_id'),
    base_version: versionField(inner, 'base_version'),
  };
  if (kind === 'Upsert') {
    const payload = objectField(inner, 'payload');
    op.blob = bytes(field(payload, 'blob'), 'blob');
    if (op.blob.length === 0) throw invalid(`ops[${index}]: \`blob\` must not be empty`);
  }
  return op;
}

function conflictFor(op) {
  return (item) =>
    new HttpError(409, 'vault_sync_conflict', 'The item was changed on the server since your last pull.', {
      item_id: op.item_id,
      item: item ? serverItem(item) : null,
    });
}

class Vaults {
  constructor(ctx) {
    this.ctx = ctx;
  }

  get storage() {
    return this.ctx.storage;
  }

  pageSize() {
    return this.ctx.config.page_size || DEFAULT_PAGE_SIZE;
  }

  maxPushOps() {
    return this.ctx.config.max_push_ops || DEFAULT_MAX_PUSH_OPS;
  }

  // The vault if the account may use it. Another account's vault is answered exactly like one that does not
  // exist, so that nobody learns which vault ids are in use.
  async vaultFor(account, vaultId) {
    const vault = await this.storage.vault(vaultId);
    if (!vault || vault.account_id !== account.id) throw new HttpError(404, 'vault_not_found', 'no such vault');
    return vault;
  }

  // Applies a batch all or nothing to `vault` ({ id, account_id }: a vault of another account, or none, is 404).
  // Resolves to { applied } once the batch is committed, or throws the 409 of the first conflicting operation.
  // `nonce`: the request's device signature nonce, spent with the push (the test hooks push without one).
  // `token`: see Storage.push (only where storage.checksTokenInPush); resolves to { tokenRejected: true } when the
  // token was no longer good, and nothing was written.
  async applyPush(vault, opsValue, originDeviceId, nonce, token) {
    if (!Array.isArray(opsValue)) throw invalid('`ops` must be an array');
    if (opsValue.length > this.maxPushOps()) {
      throw new HttpError(413, 'push_too_large', `a push may hold at most ${this.maxPushOps()} operations`);
    }
    const ops = opsValue.map(readOp);
    const items = new Set();
    const opIds = new Set();
    for (const op of ops) {
      if (items.has(op.item_id)) throw invalid(`item ${op.item_id} appears twice in one push`);
      if (opIds.has(op.id)) throw invalid(`operation ${op.id} appears twice in one push`);
      items.add(op.item_id);
      opIds.add(op.id);
      op.conflict = conflictFor(op);
    }
    const event = (latestVersion) => ({ vault_id: vault.id, latest_version: latestVersion, origin_device_id: originDeviceId });
    const result = await this.storage.push({
      vaultId: vault.id,
      accountId: vault.account_id,
      ops,
      nonce,
      now: rfc3339(this.ctx.now()),
      token,
    });
    if (result.tokenRejected) return result;
    if (result.changed) {
      this.ctx.metrics.count('quorvane_pushes_total');
      // The other instances hear of it after the commit: a NOTIFY inside the push's transaction would hold
      // PostgreSQL's notification lock across the commit's flush, one push at a time. The answer does not wait for
      // the event to be sent: notifying transactions commit one at a time across every instance and worker, so a
      // push would queue behind all of theirs for what is no part of its write (events still leave in their
      // order, and close sends those queued). An event lost to a crash in between costs a client nothing but a
      // later pull (it pulls on every reconnect).
      this.ctx.events.send(vault.account_id, 'vault_changed', event(result.latestVersion)).catch((err) =>
        this.ctx.log({ level: 'warn', msg: 'event not published to the other instances', error: err.message }),
      );
    }
    return { applied: result.applied };
  }

  profileOf(account) {
    return { username: account.username, avatar_color: account.avatar_color, avatar_url: account.avatar_url };
  }

  // One page of changes after `start`, as the JSON bytes of the reply.
  async pullPage(vault, account, start) {
    // A start before the compaction point, or beyond anything this server ever numbered (its history was lost),
    // cannot be continued: the client must pull everything again.
    if (start !== -1 && (start < vault.min_retained_version || start > vault.latest_version)) {
      throw new HttpError(409, 'vault_history_compacted', 'The vault history was compacted; pull the whole vault.', {
        min_retained_version: vault.min_retained_version,
        latest_version: vault.latest_version,
      });
    }
    const size = this.pageSize();
    // Only what the vault row read above counts: a push committed since then is for the next pull.
    const rows = await this.storage.itemsAfter(vault.id, start, vault.latest_version, size + 1);
    const hasMore = rows.length > size;
    const page = hasMore ? rows.slice(0, size) : rows;
    const nextVersion = hasMore ? page[page.length - 1].version : vault.latest_version;
    const parts = [Buffer.from('{"items":[')];
    page.forEach((item, i) => {
      if (i > 0) parts.push(COMMA);
      parts.push(serverItemJson(item));
    });
    parts.push(
      Buffer.from(
        `],"next_version":${nextVersion},"latest_version":${vault.latest_version},"has_more":${hasMore},` +
          `"profile":${JSON.stringify(this.profileOf(account))}}`,
      ),
    );
    return Buffer.concat(parts);
  }

  register(route) {
    // Only a holder of a valid device token may send a body of push size.
    route(
      'POST',
      /^vaults\/push$/,
      async (req, res, ctx) => {
        const deviceAuth = this.ctx.deviceAuth;
        const options = { deferNonce: true };
        let auth = await deviceAuth.authenticate(req, ctx.rawBody, options);
        let vaultId;
        let ops;
        try {
          vaultId = uuidField(ctx.body, 'vault_id');
          ops = field(ctx.body, 'ops');
        } catch (err) {
          auth = await deviceAuth.confirm(req, ctx.rawBody, auth, options);
          await deviceAuth.spendNonce(auth.nonce);
          throw err;
        }
        // A token taken as remembered is checked by the push's statement; a push that has none is confirmed first.
        if (auth.remembered && !(Array.isArray(ops) && this.storage.checksTokenInPush(ops.length))) {
          auth = await deviceAuth.confirm(req, ctx.rawBody, auth, options);
        }
        const push = async (a) => {
          const token = a.remembered ? { hash: a.tokenHash, nowMs: this.ctx.now(), key: a.device.signing_public_key } : undefined;
          try {
            return await this.applyPush({ id: vaultId, account_id: a.account.id }, ops, a.device.id, a.nonce, token);
          } catch (err) {
            // A refused push answers a token that is still good; one that is not gets its 401 / 403 instead.
            if (token) await deviceAuth.confirm(req, ctx.rawBody, a, options);
            throw err;
          }
        };
        // The vault is looked up, and checked to be the account's, by the push itself.
        let result = await push(auth);
        if (result.tokenRejected) {
          // The token changed since this process saw it: found again (401 / 403 when it is no longer good).
          auth = await deviceAuth.confirm(req, ctx.rawBody, auth, options);
          result = await push(auth);
        }
        sendJson(res, 200, result);
      },
      {
        bodyLimit: PUSH_BODY_LIMIT,
        tokenBeforeBody: true,
        rememberedTokens: () => this.storage.checksTokenInPush(1),
      },
    );

    route('GET', /^vaults\/pull\/([^/]+)\/([^/]+)$/, async (req, res, { params, rawBody }) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, rawBody);
      const vaultId = uuid(params[0], 'vault id');
      if (!/^-?\d{1,16}$/.test(params[1]) || Number(params[1]) < -1) {
        throw invalid('the start version must be an integer of -1 or more');
      }
      const vault = await this.vaultFor(auth.account, vaultId);
      sendJsonText(res, 200, await this.pullPage(vault, auth.account, Number(params[1])));
    });

    route('POST', /^vaults\/ack$/, async (req, res, ctx) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, ctx.rawBody);
      const body = ctx.body;
      const vault = await this.vaultFor(auth.account, uuidField(body, 'vault_id'));
      const version = versionField(body, 'version');
      if (version > vault.latest_version) throw invalid('`version` is newer than the vault');
      await this.storage.ack(vault.id, auth.device.id, version, rfc3339(this.ctx.now()));
      sendJson(res, 200, { vault_id: vault.id, version });
    });
  }
}

module.exports = { Vaults, serverItem, byteArrayJson, DEFAULT_PAGE_SIZE };
