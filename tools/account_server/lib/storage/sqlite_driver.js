'use strict';
// SQLite through Node's own node:sqlite: one database file in WAL mode, every commit flushed (synchronous=FULL), so
// a transaction that returned is on disk.
//
// node:sqlite is synchronous. A transaction of the storage layer is an async function, and between its awaits other
// requests run; writes therefore go through one queue, and a group of them is written in one transaction with a
// savepoint for each, so that a flush to disk serves every request that waited for it.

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

const READ_ONLY_SQL = /^\s*SELECT\b/i;

class SqliteDriver {
  constructor(file) {
    const { DatabaseSync } = loadSqlite();
    this.dialect = 'sqlite';
    this.file = file;
    this.forUpdate = '';
    try {
      this.db = new DatabaseSync(file);
      this.db.exec('PRAGMA busy_timeout = 10000');
      this.db.exec('PRAGMA journal_mode = WAL');
      this.db.exec('PRAGMA synchronous = FULL');
      this.db.exec('PRAGMA foreign_keys = ON');
      // Statements that only read go to a connection of their own: it sees what was committed, never a write
      // that is still waiting for its group's flush.
      this.reader = new DatabaseSync(file, { readOnly: true });
      this.reader.exec('PRAGMA busy_timeout = 10000');
    } catch (err) {
      throw new StorageError(`cannot open ${file}: ${err.message}`, { cause: err });
    }
    this.statements = new Map();
    this.readStatements = new Map();
    this.queue = [];
    this.running = false;
    this.closed = false;
  }

  static prepare(db, cache, sql) {
    let stmt = cache.get(sql);
    if (!stmt) {
      stmt = db.prepare(toSqlite(sql));
      if (cache.size > 500) cache.clear();
      cache.set(sql, stmt);
    }
    return stmt;
  }

  static run(db, cache, sql, params = []) {
    try {
      const stmt = SqliteDriver.prepare(db, cache, sql);
      return stmt.all(...params.map((p) => (p === undefined ? null : typeof p === 'boolean' ? Number(p) : p))).map(plainRow);
    } catch (err) {
      throw wrap(err, sql);
    }
  }

  runSync(sql, params) {
    return SqliteDriver.run(this.db, this.statements, sql, params);
  }

  // One statement. A read runs at once on the reading connection; a write joins the next group commit. Resolves
  // to its rows once committed.
  async query(sql, params) {
    if (READ_ONLY_SQL.test(sql)) return SqliteDriver.run(this.reader, this.readStatements, sql, params);
    return this.transaction((tx) => tx.query(sql, params));
  }

  // Runs fn(tx) as one transaction: committed when the promise resolves, rolled back (and nothing of it kept) when
  // it throws. Transactions queued while another group is written are written together, each under a savepoint of
  // one transaction: one flush to disk for the group instead of one for each.
  // options.snapshot: a read-only transaction on the reading connection that sees one moment while writers go on.
  transaction(fn, { snapshot = false } = {}) {
    if (snapshot) return this.snapshot(fn);
    if (this.closed) return Promise.reject(new StorageError('the database is closed'));
    return new Promise((resolve, reject) => {
      this.queue.push({ fn, resolve, reject });
      if (!this.running) {
        this.running = true;
        setImmediate(() => this.drain());
      }
    });
  }

  async snapshot(fn) {
    this.reader.exec('BEGIN');
    try {
      const tx = {
        query: async (sql, params) => SqliteDriver.run(this.reader, this.readStatements, sql, params),
        dialect: this.dialect,
        forUpdate: '',
      };
      return await fn(tx);
    } finally {
      this.reader.exec('COMMIT');
    }
  }

  async drain() {
    while (this.queue.length > 0) {
      const group = this.queue.splice(0);
      const done = [];
      try {
        this.runSync('BEGIN IMMEDIATE');
      } catch (err) {
        for (const job of group) job.reject(err);
        continue;
      }
      const tx = { query: async (sql, params) => this.runSync(sql, params), dialect: this.dialect, forUpdate: '' };
      for (const job of group) {
        this.runSync('SAVEPOINT job');
        try {
          const result = await job.fn(tx);
          this.runSync('RELEASE job');
          done.push({ job, result });
        } catch (err) {
          try {
            this.runSync('ROLLBACK TO job');
            this.runSync('RELEASE job');
          } catch {
            // The statement's own error ended the transaction; the others of the group fail with the commit.
          }
          job.reject(err);
        }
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
        for (const { job } of done) job.reject(err);
        continue;
      }
      for (const { job, result } of done) job.resolve(result);
      // Requests that arrived meanwhile get to queue their writes for the next group.
      await new Promise((resolve) => setImmediate(resolve));
    }
    this.running = false;
    if (this.onIdle) this.onIdle();
  }

  async close() {
    this.closed = true;
    if (this.running) await new Promise((resolve) => (this.onIdle = resolve));
    this.statements.clear();
    this.readStatements.clear();
    this.reader.close();
    this.db.close();
  }
}

module.exports = { SqliteDriver };
