#!/usr/bin/env node
'use strict';
// Latency of the stand-in account server as a process, with one account holding a large vault:
//   1. a one-item push of a quiet account on an empty server,
//   2. the same push once another account stores BIG_MB of blobs,
//   3. /health while that quiet account pushes back to back.
// Figures are printed, never asserted: compare them between runs on the same machine.
//
//   node bench/latency.js [--big-mb 40] [--samples 40]

const fs = require('node:fs');
const crypto = require('node:crypto');
const { performance } = require('node:perf_hooks');
const { spawnServer, makeTempDir } = require('../test_support/harness');
const { testAccount } = require('../test_support/client');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
}

const BIG_MB = option('--big-mb', 40);
const SAMPLES = option('--samples', 40);
// Blob bytes per push while filling the big vault; well under the push body limit once written as JSON numbers.
const FILL_BYTES_PER_PUSH = 2 * 1024 * 1024;
const FILL_BLOB_BYTES = 64 * 1024;

function upsert(itemId, baseVersion, blob) {
  return { Upsert: { id: crypto.randomUUID(), item_id: itemId, base_version: baseVersion, payload: { blob } } };
}

function summary(ms) {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (n=${ms.length})`;
}

async function timed(fn) {
  const start = performance.now();
  const res = await fn();
  const ms = performance.now() - start;
  if (res.status !== 200) throw new Error(`unexpected status ${res.status}: ${res.text ?? ''}`);
  return ms;
}

// One-item pushes of `account`, one after the other; returns their latencies.
async function pushLatencies(account, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const op = upsert(crypto.randomUUID(), -1, Array.from(crypto.randomBytes(200)));
    out.push(await timed(() => account.api.post('vaults/push', { vault_id: account.vault_id, ops: [op] })));
  }
  return out;
}

async function healthLatencies(baseUrl, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    out.push(
      await timed(async () => {
        const res = await fetch(new URL('health', baseUrl));
        await res.arrayBuffer();
        return res;
      }),
    );
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return out;
}

async function fill(account, megabytes) {
  let left = megabytes * 1024 * 1024;
  while (left > 0) {
    const ops = [];
    for (let n = 0; n < FILL_BYTES_PER_PUSH && left > 0; n += FILL_BLOB_BYTES, left -= FILL_BLOB_BYTES) {
      ops.push(upsert(crypto.randomUUID(), -1, Array.from(crypto.randomBytes(FILL_BLOB_BYTES))));
    }
    const res = await account.api.post('vaults/push', { vault_id: account.vault_id, ops });
    if (res.status !== 200) throw new Error(`filling the big vault: ${res.status} ${res.text}`);
  }
}

async function main() {
  const dir = makeTempDir();
  const proc = spawnServer(['--port', '0', '--data-dir', dir, '--test-mode']);
  try {
    const baseUrl = /(http:\/\/\S+)$/.exec(await proc.firstLine)[1];
    const quiet = await testAccount(baseUrl);
    const big = await testAccount(baseUrl);
    await pushLatencies(quiet, 5); // warm-up

    const emptyPush = await pushLatencies(quiet, SAMPLES);
    const idleHealth = await healthLatencies(baseUrl, SAMPLES);
    await fill(big, BIG_MB);
    const bigPush = await pushLatencies(quiet, SAMPLES);

    let pushing = true;
    let pushes = 0;
    const pusher = (async () => {
      while (pushing) {
        await pushLatencies(quiet, 1);
        pushes++;
      }
    })();
    const busyHealth = await healthLatencies(baseUrl, SAMPLES * 2);
    pushing = false;
    await pusher;

    console.log(`one-item push, empty server:               ${summary(emptyPush)}`);
    console.log(`one-item push, another account at ${BIG_MB} MB:   ${summary(bigPush)}`);
    console.log(`/health, idle:                             ${summary(idleHealth)}`);
    console.log(`/health, back-to-back pusher (${pushes} pushes): ${summary(busyHealth)}`);
  } finally {
    proc.child.kill('SIGTERM');
    await proc.exited;
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
