'use strict';
// The server's whole state as one JSON document in its data directory.
//
// Every change is written to a temporary file in the same directory, flushed, and renamed over the previous file,
// so a crash or a kill mid-write leaves either the old state or the new one, never a torn file. A local run (and a
// test that restarts the server) therefore finds its accounts, vaults and devices again.

const fs = require('node:fs');
const path = require('node:path');

const STATE_FILE = 'account_server.json';
const FORMAT_VERSION = 1;

function emptyState() {
  return {
    format_version: FORMAT_VERSION,
    // OPAQUE server setup (its long-term key pair and OPRF seed) and the key that makes the stand-in salts of
    // unknown identifiers; both made on first start and kept so that sign-ins survive restarts.
    server_setup: null,
    unknown_salt_key: null,
    config: {},
    accounts: {},
    devices: {},
    // SHA-256 of a device token -> { device_id, issued_at, expires_at }; the tokens themselves are never stored.
    tokens: {},
    vaults: {},
    // SHA-256 of a password-reset token -> { account_id, expires_at, used }.
    reset_tokens: {},
  };
}

// Replaces `file` (in `dir`) by `text` atomically: temporary file, fsync, rename, fsync of the directory.
function writeFileAtomic(dir, file, text) {
  const tmp = `${file}.${process.pid}.tmp`;
  const fd = fs.openSync(tmp, 'w', 0o600);
  try {
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(tmp, file);
  try {
    const dirFd = fs.openSync(dir, 'r');
    try {
      fs.fsyncSync(dirFd);
    } finally {
      fs.closeSync(dirFd);
    }
  } catch {
    // Directory fsync is best effort: some file systems refuse it, and the rename has already happened.
  }
}

class Store {
  constructor(dataDir) {
    this.dataDir = dataDir;
    this.file = path.join(dataDir, STATE_FILE);
    this.state = emptyState();
  }

  // Reads the state file if there is one. A file that cannot be read as our format stops the start: silently
  // starting empty would look like every account vanished.
  load() {
    fs.mkdirSync(this.dataDir, { recursive: true, mode: 0o700 });
    let text;
    try {
      text = fs.readFileSync(this.file, 'utf8');
    } catch (err) {
      if (err.code === 'ENOENT') {
        this.state = emptyState();
        return;
      }
      throw err;
    }
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (err) {
      throw new Error(`${this.file}: not a state file of this server (${err.message})`);
    }
    if (parsed === null || typeof parsed !== 'object' || parsed.format_version !== FORMAT_VERSION) {
      throw new Error(`${this.file}: not a state file of this server (format_version ${parsed && parsed.format_version})`);
    }
    this.state = { ...emptyState(), ...parsed };
  }

  // Writes soon rather than now, for bookkeeping that may be lost in a crash (acknowledgements): several such
  // changes share one write. `flush` (at shutdown) and every `save` write it too.
  saveSoon(delayMs = 200) {
    if (this.timer) return;
    this.timer = setTimeout(() => this.save(), delayMs);
  }

  flush() {
    if (this.timer) this.save();
  }

  // Writes the whole state atomically (temporary file, fsync, rename, fsync of the directory).
  save() {
    if (this.timer) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    writeFileAtomic(this.dataDir, this.file, JSON.stringify(this.state));
  }
}

module.exports = { Store, STATE_FILE, emptyState, writeFileAtomic };
