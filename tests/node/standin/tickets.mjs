// The public ticket service: notarization tickets looked up by record name,
// without authentication. Tests put tickets (base64) or refusals in the
// ticket book through the control API; names nobody put there are not found.
// A ticket given with `hiddenForLookups: N` is answered as not found by the
// first N lookups that ask for it, as a ticket that the service publishes a
// while after the verdict.

import { sendJson } from './http-util.mjs';

export const TICKET_BASE_PATH = '/ticket-delivery/production/public';
const LOOKUP_PATH = `${TICKET_BASE_PATH}/records/lookup`;

export function matchTicketRoute(method, path) {
  if (path === LOOKUP_PATH && method === 'POST') return { route: 'ticketLookup', params: {} };
  return null;
}

function badRequest(record, response, reason) {
  record.reason = reason;
  return sendJson(response, record, 400, { uuid: 'standin', serverErrorCode: 'BAD_REQUEST', reason });
}

function notFound(recordName) {
  return { recordName, reason: 'Record not found', serverErrorCode: 'NOT_FOUND' };
}

function answerFor(book, recordName) {
  const entry = book.get(recordName);
  if (entry === undefined) return notFound(recordName);
  // A ticket that is published late: not found for the first lookups.
  if (entry.ticket !== undefined && entry.hiddenForLookups > 0) {
    entry.hiddenForLookups -= 1;
    return notFound(recordName);
  }
  if (entry.ticket === undefined) {
    return { recordName, reason: entry.reason ?? 'Record not found', serverErrorCode: entry.serverErrorCode ?? 'NOT_FOUND' };
  }
  return {
    recordName,
    recordType: 'DeveloperIDTicket',
    fields: { signedTicket: { value: entry.ticket, type: 'BYTES' } },
    pluginFields: {},
    recordChangeTag: 'standin',
  };
}

// Records are answered in the reverse of the asked order, so that a client
// that matches them by position instead of by name is caught.
export function answerTicketLookup({ request, response, record, state }) {
  if (request.headers.authorization !== undefined) return badRequest(record, response, 'lookups carry no Authorization');
  if (!(request.headers['content-type'] ?? '').startsWith('application/json')) {
    return badRequest(record, response, 'Content-Type must be application/json');
  }
  let body;
  try {
    body = JSON.parse(record.body ?? '');
  } catch {
    return badRequest(record, response, 'the body is not JSON');
  }
  const asked = body?.records;
  if (!Array.isArray(asked) || asked.length === 0 || !asked.every((entry) => typeof entry?.recordName === 'string')) {
    return badRequest(record, response, 'records must be a non-empty array of {recordName}');
  }
  const records = asked.map((entry) => answerFor(state.tickets, entry.recordName)).reverse();
  return sendJson(response, record, 200, { records });
}

function setTickets(state, body) {
  const records = body.records;
  if (records === null || typeof records !== 'object' || Array.isArray(records)) {
    throw new Error('records must be an object of recordName -> {ticket, hiddenForLookups?} or {reason, serverErrorCode}');
  }
  for (const [name, entry] of Object.entries(records)) {
    if (entry === null || typeof entry !== 'object') throw new Error(`record ${name} must be an object`);
    const hidden = entry.hiddenForLookups;
    if (hidden !== undefined && !(Number.isInteger(hidden) && hidden >= 0)) {
      throw new Error(`record ${name}: hiddenForLookups must be a whole number`);
    }
    state.tickets.set(name, entry);
  }
  return { records: Object.fromEntries(state.tickets) };
}

// Control routes: POST /__control/tickets {records: {NAME: {ticket, hiddenForLookups?} | {reason, serverErrorCode}}}
// adds or replaces entries; DELETE /__control/tickets empties the book.
export const TICKET_CONTROL_ROUTES = [
  ['POST', /^\/tickets$/, (state, body) => setTickets(state, body)],
  ['DELETE', /^\/tickets$/, (state) => (state.tickets.clear(), { records: {} })],
];
