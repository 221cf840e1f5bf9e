// One loopback server that stands in for the notary service, the App Store
// Connect API and the storage bucket, told apart by path and Host. Every
// request is recorded; a scripted entry for its route may replace the answer
// or break the connection.

import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { setTimeout as sleep } from 'node:timers/promises';

import { ensureCertificates } from './certificates.mjs';
import { CONTROL_PREFIX, handleControl } from './control.mjs';
import { consumeBody, send, sendS3Error } from './http-util.mjs';
import { BEARER_ROUTES, answerNotary } from './notary.mjs';
import { StandinState } from './state.mjs';
import { MULTIPART_ROUTES, answerMultipart, claimedSubmissionId, inspectMultipart, multipartRoute, partNumberOf } from './multipart.mjs';
import { TICKET_BASE_PATH, answerTicketLookup, matchTicketRoute } from './tickets.mjs';
import { answerUpload, bucketOfHost, inspectUpload } from './storage.mjs';
import { verifyBearer } from './token.mjs';

// Time given to a partial answer to reach the client before the reset, which
// would otherwise discard it from the socket buffers.
const PARTIAL_ANSWER_GRACE_MS = 100;

// Routes whose request bodies are file contents: hashed and dropped.
const STREAMED_ROUTES = new Set(['upload', 'uploadPart']);

function matchRoute(method, bucket, path, query) {
  if (bucket !== null) return { route: multipartRoute(method, query) ?? (method === 'PUT' ? 'upload' : 'unknown'), params: {} };
  if (path === '/notary/v2/submissions') {
    if (method === 'POST') return { route: 'createSubmission', params: {} };
    if (method === 'GET') return { route: 'listSubmissions', params: {} };
  }
  if (method === 'GET') {
    let match = /^\/notary\/v2\/submissions\/([^/]+)$/.exec(path);
    if (match) return { route: 'getSubmission', params: { id: match[1] } };
    match = /^\/notary\/v2\/submissions\/([^/]+)\/logs$/.exec(path);
    if (match) return { route: 'getSubmissionLogs', params: { id: match[1] } };
    match = /^\/developer-logs\/([^/]+)\.json$/.exec(path);
    if (match) return { route: 'developerLog', params: { id: decodeURIComponent(match[1]) } };
    if (path === '/v1/apps') return { route: 'apps', params: {} };
  }
  return matchTicketRoute(method, path) ?? { route: 'unknown', params: {} };
}

function headerPairs(rawHeaders) {
  const pairs = [];
  for (let index = 0; index < rawHeaders.length; index += 2) pairs.push([rawHeaders[index], rawHeaders[index + 1]]);
  return pairs;
}

function scriptedBody(entry) {
  if (entry.body === undefined || entry.body === null) return { body: '', contentType: entry.contentType };
  if (typeof entry.body === 'string') return { body: entry.body, contentType: entry.contentType };
  return { body: JSON.stringify(entry.body), contentType: entry.contentType === undefined ? 'application/json' : entry.contentType };
}

export async function startStandin({ port = 0, certDir, plainHttp = false }) {
  const controlToken = randomBytes(24).toString('hex');
  const state = new StandinState(null);
  // The TCP sockets under the TLS ones: only those can be reset.
  const rawSockets = new Map();
  const socketKey = (socket) => `${socket.remoteAddress}:${socket.remotePort}`;

  function breakConnection(request, fault) {
    if (fault === 'reset') {
      const raw = rawSockets.get(socketKey(request.socket)) ?? request.socket;
      raw.resetAndDestroy();
    } else {
      request.socket.end();
    }
  }

  function answerScripted(request, response, record, entry) {
    const { body, contentType } = scriptedBody(entry);
    if (!entry.fault) return send(response, record, entry.status, { contentType, body, headers: entry.headers });
    // A partial answer: the head promises the whole body, then the
    // connection breaks part-way through it.
    const payload = Buffer.from(body, 'utf8');
    const cut = Math.min(entry.afterBytes ?? Math.floor(payload.length / 2), payload.length);
    const headers = { ...entry.headers, 'Content-Length': String(payload.length) };
    if (contentType !== undefined && contentType !== null) headers['Content-Type'] = contentType;
    record.status = entry.status;
    response.writeHead(entry.status, headers);
    response.write(payload.subarray(0, cut), () => {
      setTimeout(() => breakConnection(request, entry.fault), PARTIAL_ANSWER_GRACE_MS);
    });
  }

  async function dispatch(request, response) {
    const queryStart = request.url.indexOf('?');
    const path = queryStart < 0 ? request.url : request.url.slice(0, queryStart);
    const query = new URLSearchParams(queryStart < 0 ? '' : request.url.slice(queryStart + 1));
    const bucket = bucketOfHost(request.headers.host);
    if (bucket === null && (path === CONTROL_PREFIX || path.startsWith(`${CONTROL_PREFIX}/`))) {
      return handleControl({ request, response, state, controlToken, path, query });
    }

    const { route, params } = matchRoute(request.method, bucket, path, query);
    const record = state.record({
      route,
      method: request.method,
      url: request.url,
      host: request.headers.host ?? null,
      headers: headerPairs(request.rawHeaders),
    });
    if (MULTIPART_ROUTES.includes(route)) record.submissionId = claimedSubmissionId(request.headers, state);
    const entry = state.takeScript(route, route === 'uploadPart' ? partNumberOf(query) : null);
    if (entry) record.script = { status: entry.status ?? null, fault: entry.fault ?? null, delayMs: entry.delayMs ?? null };

    if (entry?.fault === 'stall') {
      record.fault = 'stall';
      // An upload is left unread, so the sender blocks as on a dead link;
      // other requests are read and never answered.
      if (STREAMED_ROUTES.has(route)) request.pause();
      else request.resume();
      return undefined;
    }

    const breaksEarly = entry?.fault !== undefined && entry.status === undefined;
    const body = await consumeBody(request, {
      keep: !STREAMED_ROUTES.has(route),
      cutAfter: breaksEarly ? entry.afterRequestBytes : undefined,
      onCut: () => breakConnection(request, entry.fault),
      holdAfter: entry?.holdAfterRequestBytes,
      holdMs: entry?.holdMs,
    });
    if (body.cut) {
      record.fault = body.aborted ? 'client-aborted' : entry.fault;
      if (STREAMED_ROUTES.has(route)) record.upload = { bytes: body.bytes, sha256: null, verdict: 'incomplete' };
      return undefined;
    }

    const context = { route, params, query, request, response, record, state };
    if (route === 'upload') {
      const { upload, check } = inspectUpload({ request, bucket, body, state });
      record.upload = upload;
      context.check = check;
    } else if (MULTIPART_ROUTES.includes(route)) {
      context.check = inspectMultipart({ route, request, bucket, query, body, state });
      context.body = body;
      if (route === 'uploadPart') record.upload = { bytes: body.bytes, sha256: body.sha256, declaredSha256: request.headers['x-amz-content-sha256'] ?? null };
      else record.body = body.text;
    } else {
      record.body = body.text;
    }
    if (BEARER_ROUTES.has(route)) record.auth = await verifyBearer(request.headers.authorization, state.keys);

    if (entry?.delayMs) await sleep(entry.delayMs);
    if (breaksEarly) {
      record.fault = entry.fault;
      return breakConnection(request, entry.fault);
    }
    if (entry?.status !== undefined) {
      if (entry.fault) record.fault = entry.fault;
      return answerScripted(request, response, record, entry);
    }
    if (route === 'upload') return answerUpload(context);
    if (context.check !== undefined) {
      if (!context.check.ok) {
        const { check } = context;
        record.reason = check.reason;
        return sendS3Error(response, record, check.status, check.code, check.message, check.extra);
      }
      return answerMultipart(context);
    }
    if (bucket !== null) {
      record.reason = `${request.method} is not served for buckets`;
      return sendS3Error(response, record, 405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.', { Method: request.method, ResourceType: 'OBJECT' });
    }
    if (route === 'ticketLookup') return answerTicketLookup(context);
    return answerNotary(context);
  }

  const handler = (request, response) => {
    dispatch(request, response).catch((error) => {
      process.stderr.write(`standin: ${request.method} ${request.url}: ${error.stack ?? error}\n`);
      if (!response.headersSent) send(response, null, 500, { contentType: 'text/plain', body: `stand-in failure: ${error.message}\n` });
      else response.destroy();
    });
  };

  const scheme = plainHttp ? 'http' : 'https';
  let caFile = null;
  let server;
  if (plainHttp) {
    server = http.createServer(handler);
  } else {
    const paths = ensureCertificates(certDir);
    caFile = paths.caFile;
    server = https.createServer({ key: readFileSync(paths.keyFile), cert: readFileSync(paths.certFile) }, handler);
  }
  // Large uploads and deliberate stalls must not be cut short by the server.
  server.requestTimeout = 0;
  server.on('connection', (socket) => {
    const key = socketKey(socket);
    rawSockets.set(key, socket);
    socket.on('close', () => rawSockets.delete(key));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actualPort = server.address().port;
  const origin = `${scheme}://localhost:${actualPort}`;
  state.origin = origin;

  const info = {
    port: actualPort,
    notaryBaseUrl: `${origin}/notary/v2`,
    apiBaseUrl: `${origin}/v1`,
    s3EndpointSuffix: `.s3.localhost:${actualPort}`,
    s3Scheme: scheme,
    caFile,
    ticketBaseUrl: `${origin}${TICKET_BASE_PATH}`,
    controlUrl: `${origin}${CONTROL_PREFIX}`,
    controlToken,
  };

  function close() {
    return new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of rawSockets.values()) socket.destroy();
    });
  }

  return { info, state, close };
}
