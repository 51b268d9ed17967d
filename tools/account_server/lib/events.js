'use strict';
// The server-sent-events stream: every open stream of an account receives that account's events, the stream of
// the device that caused a change included. Comment lines keep idle connections alive through proxies.
//
// Streams are found by account and by device, never by walking all of them. With several instances on one
// PostgreSQL database, an event travels to the others as a NOTIFY sent once the change is committed (the events of
// many pushes packed in one notification); each instance hands it to its own streams and ignores what it sent itself
// (it delivered that already).

const HEARTBEAT_MS = 15000;
// Open streams per device. A device that opens one more ends its oldest: a client that lost its connection without
// the server noticing reconnects at once, and must not be turned away by its own dead stream.
const MAX_STREAMS_PER_DEVICE = 4;

function addTo(map, key, stream) {
  let set = map.get(key);
  if (!set) map.set(key, (set = new Set()));
  set.add(stream);
}

function removeFrom(map, key, stream) {
  const set = map.get(key);
  if (!set) return;
  set.delete(stream);
  if (set.size === 0) map.delete(key);
}

class EventHub {
  constructor(ctx) {
    this.ctx = ctx;
    this.byAccount = new Map();
    this.byDevice = new Map();
    this.total = 0;
    // One timer for every stream: a comment line to each.
    this.heartbeat = setInterval(() => {
      for (const set of this.byAccount.values()) for (const s of set) s.res.write(': keep-alive\n\n');
    }, HEARTBEAT_MS);
    this.heartbeat.unref();
  }

  open(req, res, auth) {
    const own = [...(this.byDevice.get(auth.device.id) || [])];
    for (const s of own.slice(0, Math.max(0, own.length - MAX_STREAMS_PER_DEVICE + 1))) this.endStream(s);
    res.writeHead(200, {
      'content-type': 'text/event-stream; charset=utf-8',
      'cache-control': 'no-store',
      connection: 'keep-alive',
    });
    res.write(': connected\n\n');
    const stream = { res, accountId: auth.account.id, deviceId: auth.device.id, open: true };
    addTo(this.byAccount, stream.accountId, stream);
    addTo(this.byDevice, stream.deviceId, stream);
    this.total += 1;
    const forget = () => this.forget(stream);
    res.on('close', forget);
    req.on('close', forget);
  }

  forget(stream) {
    if (!stream.open) return;
    stream.open = false;
    removeFrom(this.byAccount, stream.accountId, stream);
    removeFrom(this.byDevice, stream.deviceId, stream);
    this.total -= 1;
  }

  // Delivers an event to this instance's streams of the account.
  sendLocal(accountId, event, data) {
    const set = this.byAccount.get(accountId);
    if (!set) return;
    const text = `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
    for (const s of set) s.res.write(text);
  }

  // The NOTIFY text that carries an event to the other instances.
  remoteText(accountId, event, data) {
    return JSON.stringify({ instance: this.ctx.instanceId, account: accountId, event, data });
  }

  // Delivers an event here and tells the other instances.
  async send(accountId, event, data) {
    this.sendLocal(accountId, event, data);
    await this.ctx.storage.publish(this.remoteText(accountId, event, data));
  }

  // Ends a device's streams here and on the other instances (a revoked device).
  async endDevice(deviceId) {
    const ended = this.end((s) => s.deviceId === deviceId, this.byDevice.get(deviceId));
    await this.ctx.storage.publish(JSON.stringify({ instance: this.ctx.instanceId, end_device: deviceId }));
    return ended;
  }

  // What another instance published: a notification's payload, an array of events (or one event alone, as an
  // instance of an earlier version sends it).
  receive(text) {
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      return;
    }
    if (Array.isArray(value)) for (const msg of value) this.receiveOne(msg);
    else this.receiveOne(value);
  }

  receiveOne(msg) {
    if (!msg || typeof msg !== 'object' || msg.instance === this.ctx.instanceId) return;
    if (msg.end_device) this.end((s) => s.deviceId === msg.end_device, this.byDevice.get(msg.end_device));
    else if (msg.end_account) this.end((s) => s.accountId === msg.end_account, this.byAccount.get(msg.end_account));
    else if (msg.account && msg.event) this.sendLocal(msg.account, msg.event, msg.data);
  }

  endStream(s) {
    this.forget(s);
    s.res.end();
  }

  // Ends streams cleanly (the client reconnects); `filter` picks which, among `candidates` when given.
  end(filter = () => true, candidates) {
    const pool = candidates ? [...candidates] : [...this.byAccount.values()].flatMap((set) => [...set]);
    let count = 0;
    for (const s of pool) {
      if (!filter(s)) continue;
      this.endStream(s);
      count++;
    }
    return count;
  }

  count(accountId) {
    if (accountId === undefined) return this.total;
    const set = this.byAccount.get(accountId);
    return set ? set.size : 0;
  }

  close() {
    clearInterval(this.heartbeat);
    this.end();
  }

  register(route) {
    route('GET', /^events\/stream$/, async (req, res, { rawBody }) => {
      const auth = await this.ctx.deviceAuth.authenticate(req, rawBody);
      this.open(req, res, auth);
    });
  }
}

module.exports = { EventHub, MAX_STREAMS_PER_DEVICE };
