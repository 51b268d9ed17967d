'use strict';
// Several processes serving one instance (PostgreSQL): a primary process that forks the workers, shares the
// listening socket with them (node:cluster hands each new connection to the next worker in turn) and restarts a
// worker that dies; the workers serve requests. A worker is to the others what another instance is: nothing of a
// request is held in a process, and events reach the other workers' streams through the database (LISTEN/NOTIFY).
//
// The primary keeps no database connection and serves nothing itself. It prints the one stdout line once every
// worker listens, answers the workers' asks for everyone's metrics (so that /metrics shows the instance, not the
// worker that happened to take the scrape), and on SIGTERM or SIGINT tells each worker to stop: a worker takes no
// new connection, lets the requests under way finish, ends its event streams and closes its database before it
// exits; the primary exits once all have.

const cluster = require('node:cluster');

// A worker that dies within this long of its start is restarted after a growing delay (a worker that cannot start
// must not be forked in a tight loop); one that ran longer is restarted at once.
const QUICK_DEATH_MS = 10000;
const MAX_RESTART_DELAY_MS = 30000;
// Workers still running this long after a stop are killed.
const STOP_GRACE_MS = 30000;
// How long the primary waits for the workers' metrics before it answers with those that came.
const METRICS_WAIT_MS = 2000;

// The primary's side: forks `count` workers; log(record) writes a diagnostic line; announce(address) prints the
// listening line once every worker listens.
function runPrimary({ count, log, announce }) {
  const slots = new Array(count).fill(null); // index -> { worker, startedAt, quickDeaths }
  let stopping = false;
  let ready = false;
  let listening = 0;
  let restarts = 0;
  const asks = new Map(); // id -> { from, snapshots, waiting, timer }

  const fork = (index, quickDeaths = 0) => {
    const worker = cluster.fork({ QUORVANE_SERVER_WORKER_INDEX: String(index) });
    slots[index] = { worker, startedAt: Date.now(), quickDeaths };
    worker.on('message', (msg) => onMessage(worker, msg));
    // A message to a worker that has just died (the shared socket's bookkeeping, a metrics ask) fails; its exit
    // is handled below.
    worker.on('error', (err) => log({ level: 'warn', msg: 'cannot reach a worker', worker: index, error: err.message }));
    worker.once('listening', (address) => {
      if (ready) {
        log({ level: 'info', msg: 'worker serving', worker: index, pid: worker.process.pid });
        return;
      }
      listening += 1;
      if (listening === count) {
        ready = true;
        announce(address);
      }
    });
  };

  const onMessage = (worker, msg) => {
    if (!msg || typeof msg !== 'object') return;
    if (msg.quorvane === 'metrics') {
      // One worker asks for the instance's metrics: every worker's snapshot, gathered and sent back.
      const living = slots.filter((s) => s && s.worker.isConnected());
      const ask = { from: worker, snapshots: [], waiting: living.length, timer: null };
      asks.set(msg.id, ask);
      const answer = () => {
        clearTimeout(ask.timer);
        asks.delete(msg.id);
        if (ask.from.isConnected()) {
          ask.from.send({ quorvane: 'metrics', id: msg.id, snapshots: ask.snapshots, workers: count, restarts });
        }
      };
      ask.answer = answer;
      ask.timer = setTimeout(answer, METRICS_WAIT_MS);
      for (const s of living) s.worker.send({ quorvane: 'snapshot', id: msg.id });
    } else if (msg.quorvane === 'snapshot') {
      const ask = asks.get(msg.id);
      if (!ask) return;
      ask.snapshots.push(msg.snapshot);
      ask.waiting -= 1;
      if (ask.waiting === 0) ask.answer();
    }
  };

  cluster.on('exit', (worker, code, signal) => {
    const index = slots.findIndex((s) => s && s.worker === worker);
    if (index < 0) return;
    const slot = slots[index];
    slots[index] = null;
    if (stopping) {
      if (slots.every((s) => s === null)) process.exit(process.exitCode || 0);
      return;
    }
    if (!ready) {
      // A worker that cannot start (the database unreachable, a bad certificate file): the instance cannot either.
      // The worker logged why.
      log({ level: 'error', msg: 'a worker exited before the server was ready; stopping', worker: index, code, signal });
      stopping = true;
      for (const s of slots) if (s) s.worker.process.kill('SIGTERM');
      if (slots.every((s) => s === null)) process.exit(1);
      process.exitCode = 1;
      return;
    }
    const quick = Date.now() - slot.startedAt < QUICK_DEATH_MS;
    const quickDeaths = quick ? slot.quickDeaths + 1 : 0;
    const delay = quick ? Math.min(MAX_RESTART_DELAY_MS, 1000 * 2 ** (quickDeaths - 1)) : 0;
    restarts += 1;
    log({ level: 'error', msg: 'worker exited; restarting', worker: index, pid: worker.process.pid, code, signal, restart_in_ms: delay });
    setTimeout(() => {
      if (!stopping) fork(index, quickDeaths);
    }, delay);
  });

  const stop = () => {
    if (stopping) return;
    stopping = true;
    log({ level: 'info', msg: 'stopping: the workers finish the requests under way' });
    const living = slots.filter(Boolean);
    if (living.length === 0) process.exit(process.exitCode || 0);
    for (const s of living) s.worker.process.kill('SIGTERM');
    setTimeout(() => {
      for (const s of slots) if (s) s.worker.process.kill('SIGKILL');
    }, STOP_GRACE_MS).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);

  for (let i = 0; i < count; i++) fork(i);
}

// The worker's side: the instance's metrics text, from every worker's snapshot (this one's alone when it runs by
// itself). `metrics` is this process's Metrics.
function instanceMetrics(metrics) {
  if (!cluster.isWorker) return Promise.resolve(metrics.text());
  return new Promise((resolve) => {
    const id = `${process.pid}-${++instanceMetrics.asked}`;
    const onMessage = (msg) => {
      if (!msg || msg.quorvane !== 'metrics' || msg.id !== id) return;
      process.off('message', onMessage);
      resolve(metrics.constructor.merged(metrics, msg.snapshots, { workers: msg.workers, restarts: msg.restarts }).text());
    };
    process.on('message', onMessage);
    process.send({ quorvane: 'metrics', id });
  });
}
instanceMetrics.asked = 0;

// A worker answers the primary's ask for its metrics snapshot.
function answerSnapshots(metrics) {
  if (!cluster.isWorker) return;
  process.on('message', (msg) => {
    if (msg && msg.quorvane === 'snapshot') process.send({ quorvane: 'snapshot', id: msg.id, snapshot: metrics.snapshot() });
  });
}

// This process's place among the workers (null when it serves alone).
function workerIndex() {
  return cluster.isWorker ? Number(process.env.QUORVANE_SERVER_WORKER_INDEX) : null;
}

module.exports = { runPrimary, instanceMetrics, answerSnapshots, workerIndex, isPrimaryOf: (count) => count > 1 && cluster.isPrimary };
