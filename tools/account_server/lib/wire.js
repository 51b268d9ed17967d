'use strict';
// Reading and writing the wire forms of the API: byte strings as JSON arrays of numbers, lower-case hyphenated
// UUIDs, RFC 3339 times, and request members checked by type, with errors that name the member.

const crypto = require('node:crypto');
const { HttpError } = require('./http_util');

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

function invalid(message) {
  return new HttpError(400, 'invalid_request', message);
}

function field(body, name) {
  if (!Object.prototype.hasOwnProperty.call(body, name) || body[name] === null || body[name] === undefined) {
    throw invalid(`missing field \`${name}\``);
  }
  return body[name];
}

function optionalField(body, name) {
  if (!Object.prototype.hasOwnProperty.call(body, name) || body[name] === null) return undefined;
  return body[name];
}

// A byte string: an array of integers 0 to 255, optionally of an exact length.
function bytes(value, name, length) {
  if (!Array.isArray(value)) throw invalid(`\`${name}\` must be an array of bytes`);
  for (const b of value) {
    if (!Number.isInteger(b) || b < 0 || b > 255) throw invalid(`\`${name}\` must hold numbers from 0 to 255`);
  }
  if (length !== undefined && value.length !== length) {
    throw invalid(`\`${name}\` must hold exactly ${length} bytes, not ${value.length}`);
  }
  return Buffer.from(value);
}

function bytesField(body, name, length) {
  return bytes(field(body, name), name, length);
}

function nonEmptyBytesField(body, name, maxLength) {
  const value = bytesField(body, name);
  if (value.length === 0) throw invalid(`\`${name}\` must not be empty`);
  if (maxLength !== undefined && value.length > maxLength) throw invalid(`\`${name}\` is too long`);
  return value;
}

function stringField(body, name, { maxLength = 4096 } = {}) {
  const value = field(body, name);
  if (typeof value !== 'string') throw invalid(`\`${name}\` must be a string`);
  if (value.length > maxLength) throw invalid(`\`${name}\` is too long`);
  return value;
}

// UUIDs are accepted in either case and kept lower-case hyphenated.
function uuid(value, name) {
  if (typeof value !== 'string' || !UUID_RE.test(value.toLowerCase())) throw invalid(`\`${name}\` must be a UUID`);
  return value.toLowerCase();
}

function uuidField(body, name) {
  return uuid(field(body, name), name);
}

// A signed 64-bit integer as a JSON number. Versions stay far below 2^53, so larger magnitudes are refused rather
// than silently rounded.
function versionField(body, name) {
  const value = field(body, name);
  if (!Number.isSafeInteger(value) || value < -1) throw invalid(`\`${name}\` must be an integer of -1 or more`);
  return value;
}

function objectField(body, name) {
  const value = field(body, name);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw invalid(`\`${name}\` must be an object`);
  return value;
}

function toArray(buffer) {
  return Array.from(buffer);
}

function rfc3339(ms) {
  return new Date(ms).toISOString();
}

// UUID version 7: 48-bit Unix milliseconds, version and variant bits, random tail.
function uuidv7() {
  const b = crypto.randomBytes(16);
  const ms = BigInt(Date.now());
  for (let i = 0; i < 6; i++) b[i] = Number((ms >> BigInt(8 * (5 - i))) & 0xffn);
  b[6] = (b[6] & 0x0f) | 0x70;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

function sha256Hex(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

// Compares two texts without a timing difference that depends on where they first differ.
function safeEqual(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

module.exports = {
  UUID_RE,
  invalid,
  field,
  optionalField,
  bytes,
  bytesField,
  nonEmptyBytesField,
  stringField,
  uuid,
  uuidField,
  versionField,
  objectField,
  toArray,
  rfc3339,
  uuidv7,
  sha256Hex,
  safeEqual,
};
