'use strict';
// Avatar pictures under /avatars/{name}: the bytes as stored, for the client's avatar cache. Pictures live in memory
// only; tests put them there through POST /test/avatars.

const { HttpError } = require('./http_util');

class Avatars {
  constructor(ctx) {
    this.ctx = ctx;
    this.images = new Map();
  }

  put(name, bytes) {
    this.images.set(name, bytes);
  }

  register(route) {
    route('GET', /^avatars\/([^/]+)$/, (req, res, { params }) => {
      const image = this.images.get(params[0]);
      if (!image) throw new HttpError(404, 'not_found', 'no such avatar');
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': image.length });
      res.end(image);
    });
  }
}

module.exports = { Avatars };
