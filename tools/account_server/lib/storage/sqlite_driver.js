'use strict';
// SQLite through Node's own node:sqlite: one database file in WAL mode, every commit flushed to disk before the
// transaction's promise resolves, so a transaction that returned is on disk.
//
// node:sqlite is synchronous. A transaction of the storage layer is an async function, and between its awaits other
// requests run; writes therefore go through one queue, and a group of them is written in one transaction with a
// savepoint for each, so that a flush to disk serves every request that waited for it.
//
// The flush is not SQLite's own (synchronous=FULL would wait for the disk inside COMMIT, on the event loop, and no
// request could join the next group meanwhile): the commit writes the log without waiting (synchronous=OFF), then the
// log file is flushed with fdatasync on libuv's thread pool, and only then are the group's transactions resolved.
// Checkpoints, which copy the log into the database file and then reuse the log, are run here with SQLite's own
// flushes (synchronous=FULL for their span), never by SQLite on its own. What a group wrote is visible to reads
// from its COMMIT on, a flush before it is acknowledged.

const fs = require('node:fs');
const { promisify } = require('node:util');
const { StorageError } = require('./errors');

const fdatasync = promisify(fs.fdatasync);
// The log is copied into the database at most this often (and at close).
const CHECKPOINT_EVERY_MS = 1000;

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
      const mode = this.db.prepare('PRAGMA journal_mode = WAL').get().journal_mode;
      // Without a write-ahead log (a file system that cannot hold one), SQLite flushes each commit itself.
      this.flushesLog = mode === 'wal';
      this.db.exec(this.flushesLog ? 'PRAGMA synchronous = OFF' : 'PRAGMA synchronous = FULL');
      if (this.flushesLog) this.db.exec('PRAGMA wal_autocheckpoint = 0');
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
    this.logFd = null;
    this.lastCheckpoint = Date.now();
    this.uncheckpointed = false;
  }

  // Flushes the log file to disk: everything committed so far is durable once this resolves.
  async flushLog() {
    if (!this.flushesLog) return;
    // The log exists from the first write on, and stays (the same file, reused after a checkpoint) while the
    // database is open here.
    try {
      if (this.logFd === null) this.logFd = fs.openSync(`${this.file}-wal`, 'r');
      await fdatasync(this.logFd);
    } catch (err) {
      throw new StorageError(`cannot flush the database log to disk: ${err.message}`, { cause: err });
    }
    this.uncheckpointed = true;
  }

  // Copies the log into the database file, with SQLite's own flushes: the database file is on disk before the log
  // may be reused.
  checkpoint() {
    this.db.exec('PRAGMA synchronous = FULL');
    try {
      this.db.prepare('PRAGMA wal_checkpoint(PASSIVE)').get();
    } finally {
      this.db.exec('PRAGMA synchronous = OFF');
    }
    this.uncheckpointed = false;
    this.lastCheckpoint = Date.now();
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
        await this.flushLog();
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
      if (this.uncheckpointed && Date.now() - this.lastCheckpoint >= CHECKPOINT_EVERY_MS) {
        try {
          this.checkpoint();
        } catch {
          // A checkpoint that could not run (a reader in the way, a full disk) is tried again after the next group.
        }
      }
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
    // The last connection's close copies the log into the database: with SQLite's own flushes.
    if (this.flushesLog) this.db.exec('PRAGMA synchronous = FULL');
    this.db.close();
    if (this.logFd !== null) fs.closeSync(this.logFd);
  }
}

module.exports = { SqliteDriver };
