'use strict';
// SQLite through Node's own node:sqlite: one database file in WAL mode, every commit flushed (synchronous=FULL), so
// a transaction that returned is on disk.
//
// node:sqlite is synchronous. A transaction of the storage layer is an async function, and between its awaits other
// requests run on the same connection; a queue keeps them out: while a transaction holds the connection, every other
// statement and transaction waits for it to end.

const { StorageError } = require('./errors');

// node:sqlite still announces itself as experimental; that one warning says nothing to an operator. Every other
// warning goes through as before.
function loadSqlite() {
  const original = process.emitWarning;
  process.emitWarning = function emitWarning(warning, ...args) {
    const type = typeof args[0] === 'string' ? args[0] : args[0] && args[0].type;
    const text = typeof warning === 'string' ? warning : warning && warning.message;
    if (type === 'ExperimentalWarning' && /SQLite/.test(text || '')) return;
    return original.call(process, warning, ...args);
  };
  try {
    return require('node:sqlite');
  } finally {
    // The warning is emitted on first load only.
    process.emitWarning = original;
  }
}

// Statements are written with $1, $2, ... (PostgreSQL's form); SQLite takes numbered parameters as ?1, ?2, ...
function toSqlite(sql) {
  return sql.replace(/\$(\d+)/g, '?$1');
}

function toBuffer(value) {
  return value instanceof Uint8Array && !Buffer.isBuffer(value) ? Buffer.from(value.buffer, value.byteOffset, value.byteLength) : value;
}

function plainRow(row) {
  const out = {};
  for (const key of Object.keys(row)) out[key] = toBuffer(row[key]);
  return out;
}

function wrap(err, sql) {
  if (err instanceof StorageError) return err;
  const unique = err && (err.errcode === 2067 || err.errcode === 1555 || /UNIQUE constraint failed/.test(err.message));
  const wrapped = new StorageError(`${err && err.message} (in: ${sql.split('\n')[0].slice(0, 80)})`, { cause: err, unique });
  return wrapped;
}

class SqliteDriver {
  constructor(file, { readOnly = false } = {}) {
    const { DatabaseSync } = loadSqlite();
    this.dialect = 'sqlite';
    this.file = file;
    this.forUpdate = '';
    try {
      this.db = new DatabaseSync(file, { readOnly });
      this.db.exec('PRAGMA busy_timeout = 10000');
      if (!readOnly) {
        this.db.exec('PRAGMA journal_mode = WAL');
        this.db.exec('PRAGMA synchronous = FULL');
      }
      this.db.exec('PRAGMA foreign_keys = ON');
    } catch (err) {
      throw new StorageError(`cannot open ${file}: ${err.message}`, { cause: err });
    }
    this.statements = new Map();
    this.busy = false;
    this.tail = Promise.resolve();
  }

  statement(sql) {
    let stmt = this.statements.get(sql);
    if (!stmt) {
      stmt = this.db.prepare(toSqlite(sql));
      if (this.statements.size > 500) this.statements.clear();
      this.statements.set(sql, stmt);
    }
    return stmt;
  }

  runSync(sql, params = []) {
    try {
      const stmt = this.statement(sql);
      return stmt.all(...params.map((p) => (p === undefined ? null : typeof p === 'boolean' ? Number(p) : p))).map(plainRow);
    } catch (err) {
      throw wrap(err, sql);
    }
  }

  exclusive(fn) {
    const run = this.tail.then(fn);
    this.tail = run.catch(() => {});
    return run;
  }

  // One statement on its own (committed when it returns). Resolves to its rows.
  async query(sql, params) {
    if (!this.busy) return this.runSync(sql, params);
    return this.exclusive(() => this.runSync(sql, params));
  }

  // Runs fn(tx) inside one transaction; commits when it resolves, rolls back when it throws. `notify` is kept by
  // the caller: with one process there is nobody else to tell.
  // options.snapshot: a read-only transaction that sees one moment while writers go on (WAL).
  transaction(fn, { snapshot = false } = {}) {
    return this.exclusive(async () => {
      this.busy = true;
      try {
        this.runSync(snapshot ? 'BEGIN' : 'BEGIN IMMEDIATE');
        const tx = { query: async (sql, params) => this.runSync(sql, params), notify: async () => {}, dialect: this.dialect, forUpdate: '' };
        let result;
        try {
          result = await fn(tx);
        } catch (err) {
          try {
            this.db.exec('ROLLBACK');
          } catch {
            // The transaction may already have ended with the error.
          }
          throw err;
        }
        try {
          this.runSync('COMMIT');
        } catch (err) {
          // A commit that failed (a full disk, say) may leave the transaction open: nothing of it may stay.
          try {
            this.db.exec('ROLLBACK');
          } catch {
            // Already rolled back.
          }
          throw err;
        }
        return result;
      } finally {
        this.busy = false;
      }
    });
  }

  // A copy of the whole database taken in one read transaction, written to `file` (which must not exist).
  async snapshotTo(file) {
    return this.exclusive(() => this.runSync('VACUUM INTO $1', [file]));
  }

  async close() {
    await this.exclusive(() => {
      this.statements.clear();
      if (this.db.isOpen !== false) this.db.close();
    });
  }
}

module.exports = { SqliteDriver };
