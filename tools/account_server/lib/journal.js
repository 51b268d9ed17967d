'use strict';
// An append-only journal file: one record per line, "<crc32 of the JSON, 8 hex digits> <JSON>\n".
//
// Appends are queued and written in batches: one write and one fdatasync for everything queued meanwhile, on
// libuv's thread pool, so the event loop never waits for the disk. A promise resolves once its record is on disk;
// callers answer a request only then. A batch cut short by a crash ends the file in a line that is incomplete or
// fails its checksum: reading stops at the first such line, drops it and what follows (none of it was acknowledged)
// and cuts the file back before the next append.
//
// Compaction replaces the file by a fresh snapshot of the live records: written to a temporary file in chunks
// (the event loop keeps serving between them), flushed, renamed over the journal, then the directory flushed.
// A crash at any point leaves either the old journal or the new one. Appends queued meanwhile wait for it and then
// go to the new file; records are idempotent (they set values), so a snapshot that already holds their effect
// followed by the records themselves replays to the same state.

const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');
const zlib = require('node:zlib');

const CHUNK_BYTES = 1024 * 1024;

function crcHex(bytes) {
  return zlib.crc32(bytes).toString(16).padStart(8, '0');
}

function encodeRecord(record) {
  const json = Buffer.from(JSON.stringify(record));
  return Buffer.concat([Buffer.from(`${crcHex(json)} `), json, Buffer.from('\n')]);
}

// Reads every complete, intact record. Returns { records, validLength, droppedBytes }: the bytes after
// `validLength` (an unfinished last write) are not records.
function readRecords(file) {
  let data;
  try {
    data = fs.readFileSync(file);
  } catch (err) {
    if (err.code === 'ENOENT') return { records: [], validLength: 0, droppedBytes: 0 };
    throw err;
  }
  const records = [];
  let offset = 0;
  while (offset < data.length) {
    const end = data.indexOf(0x0a, offset);
    if (end < 0) break;
    const line = data.subarray(offset, end);
    if (line.length < 10 || line[8] !== 0x20) break;
    const json = line.subarray(9);
    if (line.subarray(0, 8).toString('latin1') !== crcHex(json)) break;
    let record;
    try {
      record = JSON.parse(json.toString('utf8'));
    } catch {
      break;
    }
    records.push(record);
    offset = end + 1;
  }
  return { records, validLength: offset, droppedBytes: data.length - offset };
}

// Flushes a directory, so that a file created or renamed in it is found after a crash. Some file systems refuse to
// flush a directory; the creation or rename has happened all the same.
async function fsyncDirectory(dir) {
  try {
    const handle = await fs.promises.open(dir, 'r');
    try {
      await handle.sync();
    } finally {
      await handle.close();
    }
  } catch {
    // See above.
  }
}

function fsyncDirectorySync(dir) {
  try {
    const fd = fs.openSync(dir, 'r');
    try {
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    // See fsyncDirectory.
  }
}

// File calls that run on the thread pool.
const io = {
  write: promisify(fs.write),
  fdatasync: promisify(fs.fdatasync),
  open: promisify(fs.open),
  close: promisify(fs.close),
  rename: promisify(fs.rename),
};

async function writeAll(fd, buffer, position) {
  for (let done = 0; done < buffer.length; ) {
    done += (await io.write(fd, buffer, done, buffer.length - done, position + done)).bytesWritten;
  }
}

// The encoded records in buffers of about CHUNK_BYTES.
function* encodedChunks(records) {
  let parts = [];
  let size = 0;
  for (const record of records) {
    const line = encodeRecord(record);
    parts.push(line);
    size += line.length;
    if (size >= CHUNK_BYTES) {
      yield Buffer.concat(parts);
      parts = [];
      size = 0;
    }
  }
  if (parts.length > 0) yield Buffer.concat(parts);
}

// Writes `records` to `file` at once and flushes it (used before the server listens).
function writeRecordsSync(file, records) {
  const fd = fs.openSync(file, 'w', 0o600);
  try {
    let written = 0;
    for (const chunk of encodedChunks(records)) {
      for (let done = 0; done < chunk.length; ) {
        done += fs.writeSync(fd, chunk, done, chunk.length - done, written + done);
      }
      written += chunk.length;
    }
    fs.fdatasyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

class Journal {
  // Opens `file` for appending after `validLength` bytes (what `readRecords` found intact); creates it if missing.
  // options.snapshot: returns the live records now, for compaction (its result must not change afterwards).
  // options.compactAfterBytes: appended bytes beyond the last snapshot that start a compaction, at least.
  // options.onFailure(err): a write or flush failed; the journal refuses further appends.
  constructor(file, validLength, options = {}) {
    this.file = file;
    this.dir = path.dirname(file);
    // A compaction cut short by a crash leaves its temporary file; the journal itself is whole.
    fs.rmSync(`${file}.compacting`, { force: true });
    const existed = fs.existsSync(file);
    this.fd = fs.openSync(file, existed ? 'r+' : 'w+', 0o600);
    if (fs.fstatSync(this.fd).size > validLength) {
      fs.ftruncateSync(this.fd, validLength);
      fs.fdatasyncSync(this.fd);
    }
    this.length = validLength;
    // The journal's size after its last snapshot (or at opening): what is live, roughly.
    this.baseLength = validLength;
    this.newFile = !existed;
    this.snapshot = options.snapshot;
    this.compactAfterBytes = options.compactAfterBytes ?? 1024 * 1024;
    this.onFailure = options.onFailure || (() => {});
    this.queue = [];
    this.busy = false;
    this.failed = null;
    this.closed = false;
    this.compactions = 0;
  }

  // Queues a record; resolves once it is on disk.
  append(record) {
    return this.enqueue({ line: encodeRecord(record) });
  }

  // Resolves once everything appended so far is on disk.
  durable() {
    if (!this.busy && this.queue.length === 0) return this.failed ? Promise.reject(this.failed) : Promise.resolve();
    return this.enqueue({ line: null });
  }

  enqueue(entry) {
    if (this.failed) return Promise.reject(this.failed);
    if (this.closed) return Promise.reject(new Error(`${this.file}: journal closed`));
    return new Promise((resolve, reject) => {
      entry.resolve = resolve;
      entry.reject = reject;
      this.queue.push(entry);
      if (!this.busy) this.run();
    });
  }

  async run() {
    this.busy = true;
    let batch = [];
    try {
      while (this.queue.length > 0) {
        if (this.queue[0].compact) {
          batch = [this.queue.shift()];
          await this.rewrite();
          batch[0].resolve();
          continue;
        }
        // One batch: every queued append up to the next compaction.
        let n = 0;
        while (n < this.queue.length && !this.queue[n].compact) n++;
        batch = this.queue.splice(0, n);
        const lines = batch.filter((e) => e.line !== null).map((e) => e.line);
        if (lines.length > 0) {
          const bytes = lines.length === 1 ? lines[0] : Buffer.concat(lines);
          await writeAll(this.fd, bytes, this.length);
          await io.fdatasync(this.fd);
          this.length += bytes.length;
        }
        if (this.newFile) {
          // The file's own name must survive a crash too.
          await fsyncDirectory(this.dir);
          this.newFile = false;
        }
        for (const e of batch) e.resolve();
        batch = [];
        if (this.snapshot && this.length - this.baseLength > Math.max(this.baseLength, this.compactAfterBytes)) {
          this.queue.unshift({ compact: true, resolve() {}, reject() {} });
        }
      }
    } catch (err) {
      this.failed = err;
      for (const e of [...batch, ...this.queue.splice(0)]) e.reject(err);
      this.onFailure(err);
    } finally {
      this.busy = false;
    }
  }

  async rewrite() {
    const records = this.snapshot();
    const tmp = `${this.file}.compacting`;
    const fd = await io.open(tmp, 'w', 0o600);
    let written = 0;
    try {
      // Each chunk is encoded while the event loop goes on between the writes.
      for (const chunk of encodedChunks(records)) {
        await writeAll(fd, chunk, written);
        written += chunk.length;
      }
      await io.fdatasync(fd);
    } finally {
      await io.close(fd);
    }
    await io.rename(tmp, this.file);
    await fsyncDirectory(this.dir);
    const old = this.fd;
    this.fd = fs.openSync(this.file, 'r+');
    fs.close(old, () => {});
    this.length = written;
    this.baseLength = written;
    this.compactions += 1;
  }

  // Refuses further appends, waits for the queued ones, then closes the file.
  async close() {
    if (this.closed) return;
    this.closed = true;
    // While anything is queued the writer runs; a last entry tells when it got through (or failed).
    if (this.busy) await new Promise((resolve) => this.queue.push({ line: null, resolve, reject: resolve }));
    fs.closeSync(this.fd);
  }
}

module.exports = { Journal, readRecords, writeRecordsSync, fsyncDirectorySync };
