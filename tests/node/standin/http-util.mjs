// Reading request bodies and writing answers, with every answer noted in the
// request's record so that tests can see what the client was told.

import { createHash, randomBytes, randomUUID } from 'node:crypto';

const MAX_KEPT_BODY = 1024 * 1024;

// Reads the whole request body. Upload bodies are hashed and dropped as they
// arrive, so any size passes in constant memory; other bodies are kept as
// text (up to 1 MiB). `cutAfter` bytes into the body, `onCut` is called
// instead of reading on, and the promise settles with cut = true.
export function consumeBody(request, { keep, cutAfter, onCut, holdAfter, holdMs }) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    const kept = [];
    let bytes = 0;
    let finished = false;
    let held = false;
    const settle = (result) => {
      if (finished) return;
      finished = true;
      resolve(result);
    };
    request.on('data', (chunk) => {
      if (finished) return;
      if (cutAfter !== undefined && bytes + chunk.length >= cutAfter) {
        const head = chunk.subarray(0, cutAfter - bytes);
        hash.update(head);
        bytes += head.length;
        onCut();
        settle({ bytes, sha256: null, text: null, cut: true });
        return;
      }
      hash.update(chunk);
      bytes += chunk.length;
      if (keep && bytes <= MAX_KEPT_BODY) kept.push(chunk);
      // Stops reading for a while, as a congested link would: the sender
      // can go no further than the socket buffers take.
      if (holdAfter !== undefined && !held && bytes >= holdAfter) {
        held = true;
        request.pause();
        setTimeout(() => request.resume(), holdMs ?? 0);
      }
    });
    request.on('end', () => {
      const text = keep && bytes <= MAX_KEPT_BODY ? Buffer.concat(kept).toString('utf8') : null;
      settle({ bytes, sha256: hash.digest('hex'), text, cut: false, tooLarge: keep && bytes > MAX_KEPT_BODY });
    });
    request.on('close', () => {
      if (!request.complete) settle({ bytes, sha256: null, text: null, cut: true, aborted: true });
    });
    request.on('error', (error) => {
      // A client that gives up part-way (as one stopping its other parts
      // does) is a cut body, not a failure of the stand-in.
      if (!finished && !request.complete && error.code === 'ECONNRESET') {
        settle({ bytes, sha256: null, text: null, cut: true, aborted: true });
        return;
      }
      if (!finished) {
        finished = true;
        reject(error);
      }
    });
  });
}

export function send(response, record, status, { contentType, body = '', headers = {} } = {}) {
  const payload = Buffer.from(body, 'utf8');
  const allHeaders = { ...headers, 'Content-Length': String(payload.length) };
  if (contentType !== undefined && contentType !== null) allHeaders['Content-Type'] = contentType;
  if (record) record.status = status;
  response.writeHead(status, allHeaders);
  response.end(payload);
}

export function sendJson(response, record, status, value) {
  send(response, record, status, { contentType: 'application/json', body: JSON.stringify(value) });
}

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

// S3's error document, one element per line as the service sends it when
// the answer carries diagnostic members.
export function s3ErrorXml(code, message, extra = {}) {
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<Error>', `  <Code>${escapeXml(code)}</Code>`, `  <Message>${escapeXml(message)}</Message>`];
  for (const [name, value] of Object.entries(extra)) lines.push(`  <${name}>${escapeXml(value)}</${name}>`);
  lines.push(`  <RequestId>${randomBytes(8).toString('hex').toUpperCase()}</RequestId>`);
  lines.push(`  <HostId>${randomBytes(48).toString('base64')}</HostId>`);
  lines.push('</Error>');
  return `${lines.join('\n')}\n`;
}

export function sendS3Error(response, record, status, code, message, extra) {
  send(response, record, status, { contentType: 'application/xml', body: s3ErrorXml(code, message, extra) });
}

// The notary's error document.
export function notaryError(status, code, title, detail) {
  return { errors: [{ id: randomUUID(), status: String(status), code, title, detail }] };
}
