'use strict';
// The administration commands: schema migration, backup and restore, accounts, registration mode and invites. They
// work on the database directly, beside running instances or without one.

const fs = require('node:fs');
const readline = require('node:readline');
const { Storage } = require('./storage');
const { LATEST_VERSION } = require('./storage/schema');
const { importJournals } = require('./journal_import');
const { REGISTRATION_MODES, inviteHash, newInviteCode } = require('./accounts');
const { UsageError } = require('./config');

const BACKUP_FORMAT = 'quorvane-account-server-backup';

function out(line) {
  process.stdout.write(`${line}\n`);
}

function optionValue(argv, name) {
  const i = argv.indexOf(name);
  if (i < 0) return undefined;
  if (i + 1 >= argv.length) throw new UsageError(`${name} needs a value`);
  return argv[i + 1];
}

async function withStorage(settings, fn, { migrate = true } = {}) {
  const log = (record) => process.stderr.write(`${JSON.stringify({ time: new Date().toISOString(), ...record })}\n`);
  const storage = await Storage.open({ database: settings.database, dataDir: settings.data_dir, log, migrate });
  try {
    return await fn(storage, log);
  } finally {
    await storage.close();
  }
}

async function accountOrFail(storage, text) {
  if (!text) throw new UsageError('name the account: its id, username or e-mail address');
  const account = await storage.findAccount(text);
  if (!account) throw new Error(`no such account: ${text}`);
  return account;
}

async function backup(storage, file) {
  const stream = file === '-' ? process.stdout : fs.createWriteStream(file, { mode: 0o600, flags: 'wx' });
  const write = (value) =>
    new Promise((resolve, reject) => {
      if (stream.write(`${JSON.stringify(value)}\n`)) resolve();
      else stream.once('drain', resolve);
      stream.once('error', reject);
    });
  await write({ format: BACKUP_FORMAT, schema: LATEST_VERSION, taken_at: new Date().toISOString() });
  let rows = 0;
  // One read transaction, so the copy is of one moment even while instances write.
  await storage.transaction(
    async (tx) => {
      for await (const record of storage.dump(tx)) {
        await write(record);
        rows += 1;
      }
    },
    { snapshot: true },
  );
  if (file !== '-') await new Promise((resolve, reject) => stream.end((err) => (err ? reject(err) : resolve())));
  return rows;
}

async function* backupRecords(file) {
  const input = file === '-' ? process.stdin : fs.createReadStream(file);
  const lines = readline.createInterface({ input, crlfDelay: Infinity });
  let first = true;
  for await (const line of lines) {
    if (line.trim() === '') continue;
    const value = JSON.parse(line);
    if (first) {
      if (value.format !== BACKUP_FORMAT) throw new Error(`${file}: not a backup of this server`);
      if (value.schema > LATEST_VERSION) throw new Error(`${file}: made by a newer server (schema ${value.schema})`);
      first = false;
      continue;
    }
    yield value;
  }
  if (first) throw new Error(`${file}: empty`);
}

async function runAdmin(command, words, settings, argv) {
  switch (command) {
    case 'migrate':
      return withStorage(settings, async (storage, log) => {
        await importJournals(storage, settings.data_dir, log);
        out(`schema version ${LATEST_VERSION}`);
      });
    case 'backup': {
      if (!words[0]) throw new UsageError('backup needs a file (or - for stdout)');
      const rows = await withStorage(settings, (storage) => backup(storage, words[0]));
      process.stderr.write(`account_server: ${rows} rows written\n`);
      return undefined;
    }
    case 'restore':
      if (!words[0]) throw new UsageError('restore needs a file (or - for stdin)');
      return withStorage(settings, async (storage) => {
        await storage.load(backupRecords(words[0]));
        await storage.analyze();
        out(`restored ${await storage.countAccounts()} accounts`);
      });
    case 'accounts':
      return withStorage(settings, async (storage) => {
        const [action, target] = words;
        if (action === 'list') {
          const rows = await storage.listAccounts();
          if (argv.includes('--json')) {
            for (const r of rows) out(JSON.stringify({ ...r, disabled: Boolean(r.disabled), devices: Number(r.devices) }));
          } else {
            for (const r of rows) out([r.id, r.username, r.email, r.created_at, `${r.devices} devices`, r.disabled ? 'disabled' : 'active'].join('\t'));
          }
        } else if (action === 'disable' || action === 'enable') {
          const account = await accountOrFail(storage, target);
          await storage.setDisabled(account.id, action === 'disable');
          // Open event streams of a disabled account end on the instances that hold them (PostgreSQL).
          if (action === 'disable') await storage.publish(JSON.stringify({ instance: 'admin', end_account: account.id }));
          out(`${account.username}: ${action}d`);
        } else if (action === 'delete') {
          const account = await accountOrFail(storage, target);
          if (!argv.includes('--yes')) throw new UsageError(`deleting ${account.username} and all its vaults cannot be undone: add --yes`);
          await storage.deleteAccount(account.id);
          await storage.publish(JSON.stringify({ instance: 'admin', end_account: account.id }));
          out(`${account.username}: deleted`);
        } else {
          throw new UsageError('accounts list | disable ACCOUNT | enable ACCOUNT | delete ACCOUNT --yes');
        }
      });
    case 'registration':
      return withStorage(settings, async (storage) => {
        const mode = words[0];
        if (mode === undefined) {
          const current = await storage.setting('registration');
          out(REGISTRATION_MODES.includes(current) ? current : settings.registration);
          return;
        }
        if (!REGISTRATION_MODES.includes(mode)) throw new UsageError('registration open | closed | invite');
        await storage.setSetting('registration', mode);
        out(`registration ${mode}`);
      });
    case 'invite':
      return withStorage(settings, async (storage) => {
        if (words[0] !== 'create') throw new UsageError('invite create [--uses N] [--expires-days D]');
        const uses = Number(optionValue(argv, '--uses') ?? 1);
        const days = optionValue(argv, '--expires-days');
        if (!Number.isInteger(uses) || uses < 1) throw new UsageError('--uses must be a positive whole number');
        if (days !== undefined && !(Number(days) > 0)) throw new UsageError('--expires-days must be a positive number');
        const code = newInviteCode();
        const now = Date.now();
        await storage.createInvite(inviteHash(code), { now, uses, expiresAt: days === undefined ? null : now + Number(days) * 86400000 });
        out(code);
      });
    default:
      throw new UsageError(`unknown command: ${command}`);
  }
}

module.exports = { runAdmin, BACKUP_FORMAT };
