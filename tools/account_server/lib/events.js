'use strict';
// The server-sent-events stream: every open stream of an account receives that account's events, the stream of
// the device that caused a change included. Comment lines keep idle connections alive through proxies.

const HEARTBEAT_MS = 15000;
// Open streams per device. A device that opens one more ends its oldest: a client that lost its connection without
// the server noticing reconnects at once, and must not be turned away by its own dead stream.
const MAX_STREAMS_PER_DEVICE = 4;

class EventHub {
  constructor(ctx) {
    this.ctx = ctx;
    this.streams = new Set();
  }

  open(req, res, auth) {
    const own = [...this.streams].filter((s) => s.deviceId === auth.device.id);
    for (const s of own.slice(0, Math.max(0, own.length - MAX_STREAMS_PER_DEVICE + 1))) this.endStream(s);
    res.writeHead(200, {
      'content-type': 'text/event-stream; charset=utf-8',
      'cache-control': 'no-store',
      connection: 'keep-alive',
    });
    res.write(': connected\n\n');
    const stream = { res, accountId: auth.account.id, deviceId: auth.device.id };
    stream.heartbeat = setInterval(() => res.write(': keep-alive\n\n'), HEARTBEAT_MS);
    this.streams.add(stream);
    const forget = () => {
      clearInterval(stream.heartbeat);
      this.streams.delete(stream);
    };
    res.on('close', forget);
    req.on('close', forget);
  }

  send(accountId, event, data) {
    const text = `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
    for (const s of this.streams) if (s.accountId === accountId) s.res.write(text);
  }

  endStream(s) {
    clearInterval(s.heartbeat);
    this.streams.delete(s);
    s.res.end();
  }

  // Ends streams cleanly (the client reconnects); `filter` picks which.
  end(filter = () => true) {
    let count = 0;
    for (const s of [...this.streams]) {
      if (!filter(s)) continue;
      this.endStream(s);
      count++;
    }
    return count;
  }

  count(accountId) {
    let n = 0;
    for (const s of this.streams) if (accountId === undefined || s.accountId === accountId) n++;
    return n;
  }

  close() {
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
