'use strict';
// Reading the server's event stream in tests.

const http = require('node:http');
const { once } = require('node:events');
const { signedHeaders } = require('./client');

// Opens the stream as the desktop client does and parses what arrives into events.
async function openStream(baseUrl, device, override) {
  const url = new URL('events/stream', baseUrl);
  const headers = signedHeaders({
    method: 'GET',
    target: url.pathname,
    body: Buffer.alloc(0),
    token: device.device_token,
    privateKey: device.privateKey,
    override,
  });
  const req = http.get(url, { headers });
  const [res] = await once(req, 'response');
  const stream = { res, events: [], ended: false, waiters: [] };
  let buffer = '';
  res.setEncoding('utf8');
  res.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let event = null;
      const data = [];
      for (const line of block.split('\n')) {
        if (line.startsWith('event:')) event = line.slice(6).trim();
        else if (line.startsWith('data:')) data.push(line.slice(5).trim());
      }
      if (event) stream.events.push({ event, data: JSON.parse(data.join('\n')) });
    }
    stream.waiters = stream.waiters.filter((w) => !w());
  });
  res.on('end', () => {
    stream.ended = true;
    stream.waiters = stream.waiters.filter((w) => !w());
  });
  stream.until = (predicate) =>
    new Promise((resolve) => {
      const check = () => (predicate(stream) ? (resolve(), true) : false);
      if (!check()) stream.waiters.push(check);
    });
  stream.close = () => req.destroy();
  return stream;
}

module.exports = { openStream };
