'use strict';
// PostgreSQL through the pure-JavaScript `pg` client: a pool of connections for statements and transactions, and
// one more connection that listens for the events other instances publish (LISTEN/NOTIFY).

const { Pool, Client, types } = require('pg');
const { StorageError } = require('./errors');

// 64-bit integers (versions, times in ms) stay far below 2^53: numbers, not strings.
const parsers = {
  getTypeParser(oid, format) {
    if (oid === 20) return (value) => (value === null ? null : Number(value));
    return types.getTypeParser(oid, format);
  },
};

function wrap(err, sql) {
  if (err instanceof StorageError) return err;
  const where = sql ? ` (in: ${sql.split('\n')[0].slice(0, 80)})` : '';
  return new StorageError(`${err && err.message}${where}`, { cause: err, unique: err && err.code === '23505' });
}

// Statements are prepared once per connection under a name of their own (the server parses and plans each text
// once instead of on every call). Statements made for a number of rows (multi-row inserts) come in many texts; only
// the first NAMED_STATEMENTS texts get names.
const NAMED_STATEMENTS = 300;
// Connections of one instance when not configured.
const DEFAULT_POOL_SIZE = 20;

class PostgresDriver {
  // url: a postgres:// or postgresql:// connection string (a Unix socket directory as ?host=/path).
  constructor(url, { poolSize = DEFAULT_POOL_SIZE, log = () => {} } = {}) {
    this.dialect = 'postgres';
    this.forUpdate = ' FOR UPDATE';
    this.url = url;
    this.log = log;
    // Prepared statements run with their generic plan: a custom plan for each call's values would be planned again
    // on every call (the push statement takes a millisecond or more to plan, longer than it runs), and the
    // statements look rows up by key, which a generic plan does as well as a custom one.
    this.pool = new Pool({
      connectionString: url,
      max: poolSize,
      types: parsers,
      connectionTimeoutMillis: 10000,
      options: '-c plan_cache_mode=force_generic_plan',
    });
    // An idle connection that breaks (the database restarted) is dropped from the pool; the next request opens
    // another. Without a listener the error would end the process.
    this.pool.on('error', (err) => log({ level: 'warn', msg: 'database connection lost', error: err.message }));
    this.listener = null;
    this.publisher = null;
    this.closed = false;
    this.names = new Map();
  }

  // The query config of a statement: named when it has (or may get) a name.
  statement(text, values) {
    let name = this.names.get(text);
    if (name === undefined && this.names.size < NAMED_STATEMENTS) {
      name = `q${this.names.size + 1}`;
      this.names.set(text, name);
    }
    return name === undefined ? { text, values } : { name, text, values };
  }

  async query(sql, params = []) {
    try {
      return (await this.pool.query(this.statement(sql, params))).rows;
    } catch (err) {
      throw wrap(err, sql);
    }
  }

  // options.snapshot: a read-only transaction that sees one moment while writers go on.
  async transaction(fn, { snapshot = false } = {}) {
    let client;
    try {
      client = await this.pool.connect();
    } catch (err) {
      throw wrap(err);
    }
    let broken = false;
    const run = async (sql, params = []) => {
      try {
        return (await client.query(this.statement(sql, params))).rows;
      } catch (err) {
        throw wrap(err, sql);
      }
    };
    try {
      await run(snapshot ? 'BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY' : 'BEGIN');
      const tx = {
        query: run,
        dialect: this.dialect,
        forUpdate: this.forUpdate,
      };
      let result;
      try {
        result = await fn(tx);
      } catch (err) {
        try {
          await client.query('ROLLBACK');
        } catch {
          broken = true;
        }
        throw err;
      }
      await run('COMMIT');
      return result;
    } catch (err) {
      if (err instanceof StorageError && !err.unique) broken = true;
      throw err;
    } finally {
      client.release(broken ? true : undefined);
    }
  }

  // Calls onPayload(text) for every notification on `channel`, reconnecting after a lost connection (every second
  // until the database answers again). Resolves once listening.
  async listen(channel, onPayload) {
    const retry = () => {
      if (!this.closed) setTimeout(() => connect().catch(retry), 1000).unref();
    };
    const connect = async () => {
      const client = new Client({ connectionString: this.url, types: parsers });
      client.on('notification', (msg) => {
        if (msg.channel === channel) onPayload(msg.payload);
      });
      client.on('error', (err) => {
        this.log({ level: 'warn', msg: 'event connection lost; reconnecting', error: err.message });
        client.end().catch(() => {});
        retry();
      });
      try {
        await client.connect();
        await client.query(`LISTEN ${channel}`);
      } catch (err) {
        client.end().catch(() => {});
        throw err;
      }
      this.listener = client;
    };
    await connect();
  }

  // Sends notifications on a connection of their own whose commits do not wait for the log's flush. PostgreSQL
  // lets one notifying transaction commit at a time across the whole cluster, so with the flush inside that turn
  // every instance's and worker's events would queue behind the disk. A notification is no data: one lost to a
  // crash of the database costs a client nothing but a later pull (it pulls on every reconnect).
  async notify(channel, texts) {
    if (this.closed) throw new StorageError('the database is closed');
    if (!this.publisher) {
      const client = new Client({ connectionString: this.url, types: parsers });
      // A lost connection is dropped; the next batch opens another.
      client.on('error', () => this.dropPublisher(client));
      this.publisher = client
        .connect()
        .then(() => client.query('SET synchronous_commit = off'))
        .then(() => client);
    }
    const publisher = this.publisher;
    try {
      const client = await publisher;
      await client.query(this.statement('SELECT pg_notify($1, t) FROM unnest($2::text[]) AS t', [channel, texts]));
    } catch (err) {
      if (this.publisher === publisher) this.publisher = null;
      publisher.then((client) => client.end()).catch(() => {});
      throw wrap(err);
    }
  }

  dropPublisher(client) {
    const publisher = this.publisher;
    if (!publisher) return;
    publisher.then((c) => {
      if (c === client && this.publisher === publisher) this.publisher = null;
    }, () => {});
    client.end().catch(() => {});
  }

  async close() {
    this.closed = true;
    if (this.publisher) await this.publisher.then((client) => client.end()).catch(() => {});
    if (this.listener) await this.listener.end().catch(() => {});
    await this.pool.end();
  }
}

module.exports = { PostgresDriver, DEFAULT_POOL_SIZE };
