#!/usr/bin/env node
'use strict';
// Drives @serenity-kit/opaque, an OPAQUE implementation independent of the desktop client's, as a test oracle for
// the client's own OPAQUE code. Reads one JSON request from stdin and writes one JSON reply to stdout; byte
// strings travel as lower-case hex.
//
// The library draws its random inputs itself, but its client states are plain serialisations:
//   registration state: blind (32) | blinded element (32)
//   login state:        blind (32) | credential request (96) | ephemeral secret (32) | client nonce (32)
// so a test can read the random values the library chose, or hand it a state built from values of its own.
//
// Requests ("op" plus its members):
//   start_registration   {password}                       -> {blind, request}
//   registration_response {server_setup?, identifier, request} -> {server_setup, response}
//   finish_registration  {password, blind, request, response, stretching, identifiers?} -> {record, export_key}
//   start_login          {password}                       -> {blind, request, client_secret, client_nonce}
//   server_login         {server_setup, identifier, record, request, identifiers?} -> {response, server_state}
//   finish_login         {password, blind, request, client_secret, client_nonce, response, stretching, identifiers?}
//                        -> {finalization, session_key, export_key, server_public_key} or {failed: true}
//   server_finish_login  {server_state, finalization, identifiers?} -> {session_key} or {failed: message}
// `stretching` is "memory-constrained" or {"argon2id-custom": {memory, iterations, parallelism}}.

const opaque = require('@serenity-kit/opaque');

const hex = (b64) => Buffer.from(b64, 'base64url').toString('hex');
const b64 = (hexText) => Buffer.from(hexText, 'hex').toString('base64url');
const identifiersOf = (r) => (r.identifiers ? { identifiers: r.identifiers } : {});

function loginState(r) {
  return b64(r.blind + r.request + r.client_secret + r.client_nonce);
}

const ops = {
  start_registration(r) {
    const { clientRegistrationState, registrationRequest } = opaque.client.startRegistration({ password: r.password });
    return { blind: hex(clientRegistrationState).slice(0, 64), request: hex(registrationRequest) };
  },
  registration_response(r) {
    const setup = r.server_setup || opaque.server.createSetup();
    const { registrationResponse } = opaque.server.createRegistrationResponse({
      serverSetup: setup,
      userIdentifier: r.identifier,
      registrationRequest: b64(r.request),
    });
    return { server_setup: setup, response: hex(registrationResponse) };
  },
  finish_registration(r) {
    const { registrationRecord, exportKey } = opaque.client.finishRegistration({
      password: r.password,
      clientRegistrationState: b64(r.blind + r.request),
      registrationResponse: b64(r.response),
      keyStretching: r.stretching,
      ...identifiersOf(r),
    });
    return { record: hex(registrationRecord), export_key: hex(exportKey) };
  },
  start_login(r) {
    const { clientLoginState } = opaque.client.startLogin({ password: r.password });
    const state = hex(clientLoginState);
    return {
      blind: state.slice(0, 64),
      request: state.slice(64, 256),
      client_secret: state.slice(256, 320),
      client_nonce: state.slice(320, 384),
    };
  },
  server_login(r) {
    const { serverLoginState, loginResponse } = opaque.server.startLogin({
      serverSetup: r.server_setup,
      userIdentifier: r.identifier,
      registrationRecord: b64(r.record),
      startLoginRequest: b64(r.request),
      ...identifiersOf(r),
    });
    return { response: hex(loginResponse), server_state: serverLoginState };
  },
  finish_login(r) {
    const result = opaque.client.finishLogin({
      password: r.password,
      clientLoginState: loginState(r),
      loginResponse: b64(r.response),
      keyStretching: r.stretching,
      ...identifiersOf(r),
    });
    if (!result) return { failed: true };
    return {
      finalization: hex(result.finishLoginRequest),
      session_key: hex(result.sessionKey),
      export_key: hex(result.exportKey),
      server_public_key: hex(result.serverStaticPublicKey),
    };
  },
  server_finish_login(r) {
    try {
      const { sessionKey } = opaque.server.finishLogin({
        serverLoginState: r.server_state,
        finishLoginRequest: b64(r.finalization),
        ...identifiersOf(r),
      });
      return { session_key: hex(sessionKey) };
    } catch (err) {
      return { failed: String(err && err.message ? err.message : err) };
    }
  },
};

async function main() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  const op = ops[request.op];
  if (!op) throw new Error(`unknown op ${request.op}`);
  await opaque.ready;
  process.stdout.write(`${JSON.stringify(op(request))}\n`);
}

main().catch((err) => {
  process.stderr.write(`opaque_oracle: ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
});
