'use strict';
// Faults injected per endpoint by the test hooks: a status instead of the real reply (with a JSON body, or with a
// raw body sent byte for byte, for replies no JSON writer would make), a delay before handling, or a dropped
// connection before the request is handled or after it was handled (the reply is then lost).

const { invalid, optionalField } = require('./wire');

class Faults {
  constructor() {
    this.list = [];
    this.nextId = 1;
  }

  add(body) {
    const path = body.path;
    if (typeof path !== 'string' || path.length === 0 || path.startsWith('/') || path.startsWith('test/')) {
      throw invalid('`path` must be an API path (or its prefix) without a leading "/"');
    }
    const method = optionalField(body, 'method');
    if (method !== undefined && typeof method !== 'string') throw invalid('`method` must be a string');
    const status = optionalField(body, 'status');
    if (status !== undefined && (!Number.isInteger(status) || status < 100 || status > 599)) {
      throw invalid('`status` must be an HTTP status');
    }
    const delayMs = optionalField(body, 'delay_ms');
    if (delayMs !== undefined && (!Number.isInteger(delayMs) || delayMs < 0 || delayMs > 600000)) {
      throw invalid('`delay_ms` must be a number of milliseconds');
    }
    const drop = optionalField(body, 'drop');
    if (drop !== undefined && drop !== 'before' && drop !== 'after') throw invalid('`drop` must be "before" or "after"');
    const times = optionalField(body, 'times');
    if (times !== undefined && (!Number.isInteger(times) || times < 1)) throw invalid('`times` must be a positive integer');
    if (status === undefined && delayMs === undefined && drop === undefined) {
      throw invalid('a fault needs `status`, `delay_ms` or `drop`');
    }
    const replyBody = optionalField(body, 'body');
    const rawBody = optionalField(body, 'raw_body');
    if (rawBody !== undefined) {
      if (typeof rawBody !== 'string') throw invalid('`raw_body` must be a string');
      if (replyBody !== undefined) throw invalid('`body` and `raw_body` exclude each other');
      if (status === undefined) throw invalid('`raw_body` needs `status`');
    }
    const fault = {
      id: this.nextId++,
      path,
      method: method && method.toUpperCase(),
      status,
      body: replyBody,
      rawBody,
      delayMs,
      drop,
      remaining: body.always === true ? Infinity : times || 1,
    };
    this.list.push(fault);
    return fault.id;
  }

  clear() {
    this.list = [];
  }

  // The first fault that applies to this request, counted as used; undefined when none does.
  take(method, path) {
    const fault = this.list.find((f) => path.startsWith(f.path) && (!f.method || f.method === method));
    if (!fault) return undefined;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.list = this.list.filter((f) => f !== fault);
    return fault;
  }
}

module.exports = { Faults };
