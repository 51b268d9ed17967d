'use strict';
// A failure of the database: the request that met it is answered 503 and what it was changing is rolled back.

class StorageError extends Error {
  // options.unique: a uniqueness constraint refused a row (the storage layer turns that into a conflict).
  constructor(message, { cause, unique = false } = {}) {
    super(message, { cause });
    this.name = 'StorageError';
    this.unique = unique;
  }
}

module.exports = { StorageError };
