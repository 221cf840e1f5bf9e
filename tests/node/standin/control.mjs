// The control API through which a test sets the stand-in up and reads back
// what the client sent. Only for loopback peers that present the control
// token printed at start-up.

import { timingSafeEqual } from 'node:crypto';

import { consumeBody, sendJson } from './http-util.mjs';
import { TICKET_CONTROL_ROUTES } from './tickets.mjs';
import { publicKeyFromPem } from './token.mjs';

export const CONTROL_PREFIX = '/__control';
export const CONTROL_TOKEN_HEADER = 'x-standin-control-token';
const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);

class ControlError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function tokenMatches(given, expected) {
  if (typeof given !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  return a.length === b.length && timingSafeEqual(a, b);
}

function requireObject(value, what) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new ControlError(400, `${what} must be a JSON object`);
  return value;
}

function requireString(value, what) {
  if (typeof value !== 'string' || value === '') throw new ControlError(400, `${what} must be a non-empty string`);
  return value;
}

function registerKey(state, body) {
  const keyId = requireString(body.keyId, 'keyId');
  const issuerId = requireString(body.issuerId, 'issuerId');
  const pem = requireString(body.publicKeyPem ?? body.privateKeyPem, 'publicKeyPem or privateKeyPem');
  let publicKey;
  try {
    publicKey = publicKeyFromPem(pem);
  } catch (error) {
    throw new ControlError(400, `key does not load: ${error.message}`);
  }
  state.keys.set(keyId, { issuerId, publicKey });
  return { keyId, issuerId };
}

function withState(action) {
  try {
    return action();
  } catch (error) {
    if (error instanceof ControlError) throw error;
    throw new ControlError(400, error.message);
  }
}

// method + path pattern -> handler(state, body, params, query)
const ROUTES = [
  ['POST', /^\/reset$/, (state) => (state.reset(), { reset: true })],
  ['GET', /^\/state$/, (state) => ({
    defaults: state.defaults,
    keys: [...state.keys].map(([keyId, { issuerId }]) => ({ keyId, issuerId })),
    submissions: state.history().map((submission) => state.view(submission)),
  })],
  ['POST', /^\/keys$/, (state, body) => registerKey(state, body)],
  ['DELETE', /^\/keys$/, (state) => (state.keys.clear(), { keys: [] })],
  ['POST', /^\/defaults$/, (state, body) => ({ defaults: withState(() => state.setDefaults(body)) })],
  ['GET', /^\/submissions$/, (state) => ({ submissions: state.history().map((submission) => state.view(submission)) })],
  ['POST', /^\/submissions$/, (state, body) => {
    if (!Array.isArray(body.entries)) throw new ControlError(400, 'entries must be an array');
    const added = body.entries.map((entry) => withState(() => state.addSubmission(requireObject(entry, 'each entry'))));
    return { submissions: added.map((submission) => state.view(submission)) };
  }],
  ['GET', /^\/submissions\/([^/]+)$/, (state, body, [id]) => {
    const submission = state.submissions.get(id);
    if (!submission) throw new ControlError(404, `no submission ${id}`);
    return { submission: state.view(submission) };
  }],
  ['PATCH', /^\/submissions\/([^/]+)$/, (state, body, [id]) => {
    const submission = withState(() => state.updateSubmission(id, body));
    if (!submission) throw new ControlError(404, `no submission ${id}`);
    return { submission: state.view(submission) };
  }],
  ['POST', /^\/scripts$/, (state, body) => ({ route: body.route, pending: withState(() => state.addScript(body)) })],
  ['DELETE', /^\/scripts$/, (state) => (state.scripts.clear(), { cleared: true })],
  ['GET', /^\/requests$/, (state, body, params, query) => {
    const route = query.get('route');
    return { requests: route ? state.requests.filter((record) => record.route === route) : state.requests };
  }],
  ['DELETE', /^\/requests$/, (state) => ((state.requests = []), { cleared: true })],
  ...TICKET_CONTROL_ROUTES.map(([method, pattern, handler]) => [
    method,
    pattern,
    (state, body, params, query) => withState(() => handler(state, body, params, query)),
  ]),
];

export async function handleControl({ request, response, state, controlToken, path, query }) {
  try {
    if (!LOOPBACK.has(request.socket.remoteAddress)) throw new ControlError(403, 'control requests are taken from loopback only');
    if (!tokenMatches(request.headers[CONTROL_TOKEN_HEADER], controlToken)) throw new ControlError(403, 'control token missing or wrong');

    const body = await consumeBody(request, { keep: true });
    let parsed = {};
    if (body.text) {
      try {
        parsed = requireObject(JSON.parse(body.text), 'the request body');
      } catch (error) {
        throw error instanceof ControlError ? error : new ControlError(400, `the request body is not JSON: ${error.message}`);
      }
    }
    const subPath = path.slice(CONTROL_PREFIX.length);
    for (const [method, pattern, handler] of ROUTES) {
      const match = pattern.exec(subPath);
      if (match && method === request.method) {
        const params = match.slice(1).map((piece) => decodeURIComponent(piece));
        return sendJson(response, null, 200, handler(state, parsed, params, query));
      }
    }
    throw new ControlError(404, `no control route ${request.method} ${path}`);
  } catch (error) {
    if (!(error instanceof ControlError)) throw error;
    if (!request.complete) request.resume();
    return sendJson(response, null, error.status, { error: error.message });
  }
}
