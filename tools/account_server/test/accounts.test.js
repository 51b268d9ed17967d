'use strict';
// Account endpoints against the OPAQUE client of @serenity-kit/opaque with the desktop client's key stretching:
// sign-up, sign-in, the TOTP step and password reset, with their error statuses.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const opaque = require('@serenity-kit/opaque');
const { startServer, makeTempDir } = require('../test_support/harness');
const { ApiClient, signUp, signIn, finishSignIn, makeDeviceKey, deviceInfo, arr, testDevice } = require('../test_support/client');
const { hotp, totpAt } = require('../lib/totp');

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const RFC3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

function assertLoginSuccess(json, { username }) {
  assert.match(json.user_id, UUID);
  assert.equal(json.username, username);
  assert.equal(typeof json.avatar_color, 'string');
  assert.equal(json.avatar_url, null);
  assert.match(json.created_at, RFC3339);
  assert.equal(json.device_token.length, 32);
  assert.match(json.vault.id, UUID);
  assert.ok(Array.isArray(json.vault.name) && Array.isArray(json.vault.key));
}

test('RFC 6238 codes (SHA-1 test vectors, 6 digits)', () => {
  const secret = Buffer.from('12345678901234567890');
  const cases = [
    [59, '287082'],
    [1111111109, '081804'],
    [1111111111, '050471'],
    [1234567890, '005924'],
    [2000000000, '279037'],
  ];
  for (const [seconds, code] of cases) assert.equal(totpAt(secret, seconds * 1000), code, `at ${seconds}`);
  assert.equal(hotp(secret, 0), '755224');
});

test('key-derivation parameters', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);

  const params = await api.get('auth/params');
  assert.equal(params.status, 200);
  assert.deepEqual(params.json, { memory: 65536, iterations: 3, parallelism: 4 });

  // An unknown identifier gets a salt too, the same one every time, so the reply does not reveal accounts.
  const a = await api.get('auth/params/nobody@example.test');
  const b = await api.get('auth/params/nobody@example.test');
  const c = await api.get('auth/params/someone-else');
  assert.equal(a.status, 200);
  assert.equal(a.json.salt.length, 32);
  assert.deepEqual(a.json.salt, b.json.salt);
  assert.notDeepEqual(a.json.salt, c.json.salt);
  assert.equal(a.json.memory, 65536);

  // The test hook changes the costs (cheap key derivation for the client's own tests).
  const set = await api.post('test/config', { kdf: { memory: 1024, iterations: 1, parallelism: 1 } });
  assert.equal(set.status, 200);
  assert.deepEqual((await api.get('auth/params')).json, { memory: 1024, iterations: 1, parallelism: 1 });
});

test("an account keeps the costs its key was made with when the configuration changes, across a restart", async (t) => {
  const dataDir = makeTempDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const first = { memory: 1024, iterations: 2, parallelism: 1 };
  const second = { memory: 2048, iterations: 1, parallelism: 2 };
  const third = { memory: 4096, iterations: 3, parallelism: 1 };
  const costs = (json) => ({ memory: json.memory, iterations: json.iterations, parallelism: json.parallelism });

  let s = await startServer({ testMode: true, dataDir });
  let api = new ApiClient(s.baseUrl);
  assert.equal((await api.post('test/config', { kdf: first })).status, 200);
  const up = await signUp(s.baseUrl, { username: 'Kim', email: 'kim@example.test', password: 'pw' });
  assert.equal(up.finish.status, 200, up.finish.text);
  const hooked = await api.post('test/accounts', { username: 'lee' });
  assert.equal(hooked.status, 200, hooked.text);
  assert.equal((await api.post('test/config', { kdf: second })).status, 200);

  const cases = [
    { name: 'signed-up account by username', path: 'auth/params/kim', want: first },
    { name: 'signed-up account by e-mail', path: 'auth/params/KIM@example.test', want: first },
    { name: 'account made by the test hook', path: 'auth/params/lee', want: first },
    { name: 'unknown identifier: the current costs', path: 'auth/params/nobody', want: second },
    { name: 'a new account key: the current costs', path: 'auth/params', want: second },
  ];
  const check = async (label) => {
    for (const c of cases) assert.deepEqual(costs((await api.get(c.path)).json), c.want, `${label}: ${c.name}`);
  };
  await check('after the change');
  await s.close();
  s = await startServer({ testMode: true, dataDir });
  t.after(() => s.close());
  api = new ApiClient(s.baseUrl);
  await check('after a restart');

  // A password reset makes a new key with the costs of its start, and the account keeps those.
  const device = (await testDevice(s.baseUrl, up.finish.json.user_id)).api;
  const token = (await api.post(`test/accounts/${up.finish.json.user_id}/reset-token`)).json.token;
  await opaque.ready;
  const reg = opaque.client.startRegistration({ password: 'new pw' });
  const start = await device.post('auth/password-reset/start', { token, opaque_registration_request: arr(reg.registrationRequest) });
  assert.equal(start.status, 200, start.text);
  assert.equal((await api.post('test/config', { kdf: third })).status, 200);
  const { registrationRecord } = opaque.client.finishRegistration({
    clientRegistrationState: reg.clientRegistrationState,
    registrationResponse: Buffer.from(start.json.opaque_registration_response).toString('base64url'),
    password: 'new pw',
    keyStretching: 'memory-constrained',
  });
  const finish = await device.post('auth/password-reset/finish', {
    reset_state_id: start.json.reset_state_id,
    kdf_salt: Array.from(crypto.randomBytes(32)),
    wrapped_vault_key: Array.from(crypto.randomBytes(64)),
    opaque_registration_upload: arr(registrationRecord),
  });
  assert.equal(finish.status, 200, finish.text);
  assert.deepEqual(costs((await api.get('auth/params/kim')).json), second);
  assert.deepEqual(costs((await api.get('auth/params/lee')).json), first);
});

test('sign-up, then sign-in with the same password, with a wrong one and with an unknown identifier', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const salt = Array.from(crypto.randomBytes(32));
  const wrapped = Array.from(crypto.randomBytes(64));
  const name = Array.from(crypto.randomBytes(40));
  const up = await signUp(s.baseUrl, {
    username: 'Alice',
    email: 'alice@example.test',
    password: ' pass word ',
    extra: { kdf_salt: salt, wrapped_vault_key: wrapped, encrypted_personal_vault_name: name },
  });
  assert.equal(up.start.status, 200, up.start.text);
  assert.equal(typeof up.start.json.registration_state_id, 'string');
  assert.equal(up.start.json.opaque_registration_response.length, 64);
  assert.equal(up.finish.status, 200, up.finish.text);
  assertLoginSuccess(up.finish.json, { username: 'Alice' });
  assert.deepEqual(up.finish.json.vault.key, wrapped, 'the sealed vault key comes back byte for byte');
  assert.deepEqual(up.finish.json.vault.name, name, 'the sealed vault name comes back byte for byte');

  // The account's salt is returned for both identifiers, case-insensitively.
  const api = new ApiClient(s.baseUrl);
  assert.deepEqual((await api.get('auth/params/alice')).json.salt, salt);
  assert.deepEqual((await api.get('auth/params/alice@example.test')).json.salt, salt);

  // The device token of the sign-up signs requests.
  const device = new ApiClient(s.baseUrl, { token: up.finish.json.device_token, privateKey: up.key.privateKey });
  assert.equal((await device.get(`vaults/pull/${up.finish.json.vault.id}/-1`)).status, 200);

  await t.test('right password: login success with a new device token', async () => {
    const signin = await signIn(s.baseUrl, { identifier: 'alice', password: ' pass word ' });
    assert.equal(signin.start.status, 200, signin.start.text);
    assert.equal(signin.start.json.opaque_credential_response.length, 320);
    assert.ok(signin.result, 'the client opens the envelope');
    const finish = await finishSignIn(signin);
    assert.equal(finish.status, 200, finish.text);
    assertLoginSuccess(finish.json, { username: 'Alice' });
    assert.equal(finish.json.user_id, up.finish.json.user_id);
    assert.equal(finish.json.vault.id, up.finish.json.vault.id);
    assert.notDeepEqual(finish.json.device_token, up.finish.json.device_token);
    const signed = new ApiClient(s.baseUrl, { token: finish.json.device_token, privateKey: signin.key.privateKey });
    assert.equal((await signed.get(`vaults/pull/${finish.json.vault.id}/-1`)).status, 200);

    // A login state is good for one finish.
    const again = await finishSignIn(signin);
    assert.equal(again.status, 400);
    assert.equal(again.json.code, 'invalid_state');
  });

  await t.test('wrong password: the client cannot open the envelope; a forged finalization gets 401', async () => {
    const signin = await signIn(s.baseUrl, { identifier: 'alice@example.test', password: 'pass word' });
    assert.equal(signin.start.status, 200);
    assert.equal(signin.result, undefined);
    const forged = await finishSignIn(signin, Array.from(crypto.randomBytes(64)));
    assert.equal(forged.status, 401);
    assert.deepEqual(forged.json, { code: 'invalid_credentials', message: 'Invalid credentials' });
  });

  await t.test('unknown identifier: a response of the same shape, then 401', async () => {
    const signin = await signIn(s.baseUrl, { identifier: 'mallory', password: 'x' });
    assert.equal(signin.start.status, 200);
    assert.equal(signin.start.json.opaque_credential_response.length, 320);
    assert.equal(signin.result, undefined);
    const forged = await finishSignIn(signin, Array.from(crypto.randomBytes(64)));
    assert.equal(forged.status, 401);
  });

  await t.test('taken username or e-mail address: 409 before any registration', async () => {
    const cases = [
      { username: 'ALICE', email: 'new@example.test', code: 'username_taken' },
      { username: 'bob', email: 'alice@example.test', code: 'email_taken' },
    ];
    for (const c of cases) {
      const res = await signUp(s.baseUrl, { username: c.username, email: c.email, password: 'x' });
      assert.equal(res.start.status, 409, c.code);
      assert.equal(res.start.json.code, c.code);
    }
  });
});

test('malformed account requests get 400 naming the problem', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);
  const key = makeDeviceKey();
  const good = {
    username: 'carol',
    email: 'carol@example.test',
    kdf_salt: Array(32).fill(1),
    wrapped_vault_key: Array(64).fill(2),
    encrypted_personal_vault_name: Array(40).fill(3),
    opaque_registration_request: Array(32).fill(4),
    device: deviceInfo(key),
  };
  const cases = [
    { name: 'missing salt', body: { ...good, kdf_salt: undefined }, message: 'missing field `kdf_salt`' },
    { name: 'salt of 31 bytes', body: { ...good, kdf_salt: Array(31).fill(1) }, message: '`kdf_salt` must hold exactly 32 bytes, not 31' },
    { name: 'byte above 255', body: { ...good, wrapped_vault_key: [256] }, message: '`wrapped_vault_key` must hold numbers from 0 to 255' },
    { name: 'bytes as base64', body: { ...good, wrapped_vault_key: 'AAAA' }, message: '`wrapped_vault_key` must be an array of bytes' },
    { name: 'no device', body: { ...good, device: undefined }, message: 'missing field `device`' },
    {
      name: 'public key not on the curve',
      body: { ...good, device: { ...good.device, signing_public_key: Buffer.concat([Buffer.from([4]), Buffer.alloc(64, 1)]).toString('base64') } },
      message: /^`signing_public_key` is not a P-256 public key/,
    },
    { name: 'fingerprint of 15 bytes', body: { ...good, device: { ...good.device, fingerprint: Array(15).fill(0) } }, message: '`fingerprint` must hold exactly 16 bytes, not 15' },
    { name: 'empty username', body: { ...good, username: '  ' }, code: 'invalid_username' },
    { name: 'bad e-mail', body: { ...good, email: 'carol' }, code: 'invalid_email' },
    { name: 'registration request not a point', body: { ...good, opaque_registration_request: Array(32).fill(255) }, code: 'invalid_opaque_message' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const res = await api.post('auth/register/start', c.body);
      assert.equal(res.status, 400, res.text);
      if (c.code) assert.equal(res.json.code, c.code);
      if (typeof c.message === 'string') assert.equal(res.json.message, c.message);
      else if (c.message) assert.match(res.json.message, c.message);
    });
  }
  await t.test('body that is not JSON', async () => {
    const res = await api.post('auth/login/start', 'not json');
    assert.equal(res.status, 400);
    assert.equal(res.json.message, 'request body is not valid JSON');
  });
  await t.test('unknown registration state', async () => {
    const res = await api.post('auth/register/finish', { registration_state_id: 'nope', opaque_registration_upload: Array(192).fill(0) });
    assert.equal(res.status, 400);
    assert.equal(res.json.code, 'invalid_state');
  });
});

test('TOTP second step', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);
  const acc = await api.post('test/accounts', { username: 'dave', password: 'hunter2' });
  assert.equal(acc.status, 200, acc.text);
  const secret = Array.from(crypto.randomBytes(20));
  const enabled = await api.post(`test/accounts/${acc.json.user_id}/totp`, { secret });
  assert.equal(enabled.status, 200);
  assert.match(enabled.json.secret_base32, /^[A-Z2-7]{32}$/);

  const loginUntilMfa = async () => {
    const signin = await signIn(s.baseUrl, { identifier: 'dave', password: 'hunter2' });
    const finish = await finishSignIn(signin);
    assert.equal(finish.status, 200, finish.text);
    assert.deepEqual(Object.keys(finish.json), ['mfa_state_id']);
    return finish.json.mfa_state_id;
  };

  const mfa = await loginUntilMfa();
  // A code that matches none of the steps the server accepts (now and one either side).
  const near = [-30000, 0, 30000].map((d) => totpAt(Buffer.from(secret), Date.now() + d));
  let wrongCode = 0;
  while (near.includes(String(wrongCode).padStart(6, '0'))) wrongCode++;
  const wrong = await api.post('auth/login/totp', { mfa_state_id: mfa, code: String(wrongCode).padStart(6, '0') });
  assert.equal(wrong.status, 401);
  assert.equal(wrong.json.code, 'invalid_totp_code');

  // A wrong code leaves the state usable; the right one, typed with spaces around it, completes the login.
  const code = totpAt(Buffer.from(secret), Date.now());
  const ok = await api.post('auth/login/totp', { mfa_state_id: mfa, code: ` ${code} ` });
  assert.equal(ok.status, 200, ok.text);
  assertLoginSuccess(ok.json, { username: 'dave' });

  // The same code is not accepted twice, and an mfa state is good for one success.
  const mfa2 = await loginUntilMfa();
  const reused = await api.post('auth/login/totp', { mfa_state_id: mfa2, code });
  assert.equal(reused.status, 401);
  const spent = await api.post('auth/login/totp', { mfa_state_id: mfa, code });
  assert.equal(spent.status, 400);

  // Five wrong codes end the state.
  const mfa3 = await loginUntilMfa();
  for (let i = 0; i < 5; i++) await api.post('auth/login/totp', { mfa_state_id: mfa3, code: 'abcdef' });
  const afterLimit = await api.post('auth/login/totp', { mfa_state_id: mfa3, code: totpAt(Buffer.from(secret), Date.now()) });
  assert.equal(afterLimit.status, 400);
  assert.equal(afterLimit.json.code, 'invalid_state');
});

test('password reset from a trusted device', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const opaque = require('@serenity-kit/opaque');
  await opaque.ready;
  const up = await signUp(s.baseUrl, { username: 'erin', email: 'erin@example.test', password: 'old password' });
  assert.equal(up.finish.status, 200);
  const userId = up.finish.json.user_id;
  const device = new ApiClient(s.baseUrl, { token: up.finish.json.device_token, privateKey: up.key.privateKey });
  const hooks = new ApiClient(s.baseUrl);
  const token = (await hooks.post(`test/accounts/${userId}/reset-token`)).json.token;
  assert.match(token, /^[0-9a-f]{32}$/);

  const reg = opaque.client.startRegistration({ password: 'new password' });
  const startBody = { token: `  ${token}\n`, opaque_registration_request: arr(reg.registrationRequest) };

  await t.test('without the device signature: 401, whatever the body', async () => {
    assert.equal((await hooks.post('auth/password-reset/start', startBody)).status, 401);
    assert.equal((await hooks.post('auth/password-reset/start', 'not json')).status, 401);
    assert.equal((await hooks.post('auth/password-reset/finish', {})).status, 401);
  });
  await t.test('unknown token: 400', async () => {
    const res = await device.post('auth/password-reset/start', { ...startBody, token: 'f'.repeat(32) });
    assert.equal(res.status, 400);
    assert.equal(res.json.code, 'invalid_reset_token');
  });
  await t.test("another account's device: 403", async () => {
    const other = await signUp(s.baseUrl, { username: 'frank', email: 'frank@example.test', password: 'x' });
    const otherDevice = new ApiClient(s.baseUrl, { token: other.finish.json.device_token, privateKey: other.key.privateKey });
    const res = await otherDevice.post('auth/password-reset/start', startBody);
    assert.equal(res.status, 403);
  });

  const newSalt = Array.from(crypto.randomBytes(32));
  const newWrapped = Array.from(crypto.randomBytes(64));
  await t.test('start and finish replace the password, the salt and the sealed vault key', async () => {
    const start = await device.post('auth/password-reset/start', startBody);
    assert.equal(start.status, 200, start.text);
    assert.equal(start.json.opaque_registration_response.length, 64);
    const { registrationRecord } = opaque.client.finishRegistration({
      clientRegistrationState: reg.clientRegistrationState,
      registrationResponse: Buffer.from(start.json.opaque_registration_response).toString('base64url'),
      password: 'new password',
      keyStretching: 'memory-constrained',
    });
    const finish = await device.post('auth/password-reset/finish', {
      reset_state_id: start.json.reset_state_id,
      kdf_salt: newSalt,
      wrapped_vault_key: newWrapped,
      opaque_registration_upload: arr(registrationRecord),
    });
    assert.equal(finish.status, 200, finish.text);
  });

  await t.test('the new password signs in and gets the new salt and key; the old one fails; the token is spent', async () => {
    assert.deepEqual((await hooks.get('auth/params/erin')).json.salt, newSalt);
    const good = await signIn(s.baseUrl, { identifier: 'erin', password: 'new password' });
    assert.ok(good.result);
    const finish = await finishSignIn(good);
    assert.equal(finish.status, 200);
    assert.deepEqual(finish.json.vault.key, newWrapped);
    assert.equal(finish.json.vault.id, up.finish.json.vault.id, 'the vault stays');
    const old = await signIn(s.baseUrl, { identifier: 'erin', password: 'old password' });
    assert.equal(old.result, undefined);
    const reuse = await device.post('auth/password-reset/start', startBody);
    assert.equal(reuse.status, 400);
  });
});

test('identifiers: percent-encoded non-ASCII text is decoded, a stray "%" is taken as it stands', async (t) => {
  const s = await startServer({ testMode: true });
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);
  const salt = Array.from(crypto.randomBytes(32));
  const acc = await api.post('test/accounts', { username: 'José', email: 'jose@example.test', kdf_salt: salt });
  assert.equal(acc.status, 200, acc.text);
  assert.deepEqual((await api.get(`auth/params/${encodeURIComponent('josé')}`)).json.salt, salt);
  assert.deepEqual((await api.get(`auth/params/${encodeURIComponent('JOSÉ')}`)).json.salt, salt);
  const stray = await api.get('auth/params/50%off');
  assert.equal(stray.status, 200);
  assert.equal(stray.json.salt.length, 32);
});

test('a new sign-in of the same device ends its earlier token after a grace period', async (t) => {
  let now = Date.now();
  const s = await startServer({ testMode: true, now: () => now });
  t.after(() => s.close());
  await new ApiClient(s.baseUrl).post('test/accounts', { username: 'ivy', password: 'pw' });
  const fingerprint = Array.from(crypto.randomBytes(16));
  const key = makeDeviceKey();
  const tokens = [];
  for (let i = 0; i < 2; i++) {
    const signin = await signIn(s.baseUrl, { identifier: 'ivy', password: 'pw', key, fingerprint });
    const finish = await finishSignIn(signin);
    assert.equal(finish.status, 200, finish.text);
    tokens.push(finish.json);
  }
  const pull = (json) =>
    new ApiClient(s.baseUrl, { token: json.device_token, privateKey: key.privateKey }).get(`vaults/pull/${json.vault.id}/-1`, {
      override: { timestamp: String(Math.floor(now / 1000)) },
    });
  assert.equal((await pull(tokens[0])).status, 200);
  now += 61 * 1000;
  assert.equal((await pull(tokens[0])).status, 401);
  assert.equal((await pull(tokens[1])).status, 200);
});

test('test hooks do not exist unless the server runs in test mode', async (t) => {
  const s = await startServer();
  t.after(() => s.close());
  const api = new ApiClient(s.baseUrl);
  for (const path of ['test/accounts', 'test/config', 'test/faults']) {
    const res = await api.post(path, {});
    assert.equal(res.status, 404, path);
  }
});
