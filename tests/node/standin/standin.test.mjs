// Tests of the stand-in itself, run against the real command line entry:
// what it accepts and refuses, its scripted behaviour and its faults.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, beforeEach, describe, it } from 'node:test';

import aws4 from 'aws4';
import { SignJWT, exportSPKI, generateKeyPair } from 'jose';

const SERVER = new URL('./server.mjs', import.meta.url).pathname;
const KEY_ID = 'STANDINKEY';
const ISSUER_ID = '57246542-96fe-1a63-e053-0824d011072a';

let server;
let info;
let ca;
let certDir;

function startServer() {
  certDir = mkdtempSync(join(tmpdir(), 'standin-test-'));
  server = spawn(process.execPath, [SERVER, '--port', '0', '--cert-dir', certDir, '--exit-with-stdin'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    server.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
    createInterface({ input: server.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  });
}

// One HTTPS exchange. `host` is the name the client believes it talks to;
// the connection always goes to loopback, as curl does for *.localhost.
function exchange({ method = 'GET', host = 'localhost', path, headers = {}, body, timeoutMs = 5000 }) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      {
        host: '127.0.0.1',
        servername: host,
        port: info.port,
        method,
        path,
        ca,
        headers: { Host: `${host}:${info.port}`, ...headers },
        timeout: timeoutMs,
      },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('utf8') }));
        response.on('error', reject);
      },
    );
    request.on('timeout', () => request.destroy(Object.assign(new Error('timed out'), { code: 'TIMEOUT' })));
    request.on('error', reject);
    request.end(body);
  });
}

// token: the control token to present; null presents none.
async function control(method, path, body, { token = info.controlToken } = {}) {
  const headers = token === null ? {} : { 'X-Standin-Control-Token': token };
  const text = body === undefined ? undefined : JSON.stringify(body);
  if (text !== undefined) headers['Content-Type'] = 'application/json';
  const response = await exchange({ method, path: `/__control${path}`, headers, body: text });
  return { status: response.status, body: JSON.parse(response.body) };
}

async function requestsFor(route) {
  return (await control('GET', `/requests?route=${route}`)).body.requests;
}

let signingKey;
let otherKey;

async function token({ header = {}, claims = {}, key = signingKey.privateKey, order } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const payload = { iss: ISSUER_ID, iat: now, exp: now + 1200, aud: 'appstoreconnect-v1', ...claims };
  const ordered = order ? Object.fromEntries(order.map((name) => [name, payload[name]])) : payload;
  return new SignJWT(ordered).setProtectedHeader({ typ: 'JWT', alg: 'ES256', kid: KEY_ID, ...header }).sign(key);
}

async function bearer(options) {
  return { Authorization: `Bearer ${await token(options)}` };
}

async function createSubmission(name = 'MyApp.zip', sha256 = 'a'.repeat(64)) {
  const response = await exchange({
    method: 'POST',
    path: '/notary/v2/submissions',
    headers: { ...(await bearer()), 'Content-Type': 'application/json' },
    body: JSON.stringify({ sha256, submissionName: name }),
  });
  assert.equal(response.status, 200, response.body);
  return JSON.parse(response.body).data;
}

before(async () => {
  info = await startServer();
  ca = readFileSync(info.caFile);
  signingKey = await generateKeyPair('ES256', { extractable: true });
  otherKey = await generateKeyPair('ES256', { extractable: true });
});

after(() => {
  server.stdin.end();
  rmSync(certDir, { recursive: true, force: true });
});

beforeEach(async () => {
  assert.equal((await control('POST', '/reset')).status, 200);
  const registered = await control('POST', '/keys', { keyId: KEY_ID, issuerId: ISSUER_ID, publicKeyPem: await exportSPKI(signingKey.publicKey) });
  assert.equal(registered.status, 200);
});

describe('start-up line', () => {
  it('names loopback URLs on the port it listens on and a readable CA file', () => {
    assert.equal(info.notaryBaseUrl, `https://localhost:${info.port}/notary/v2`);
    assert.equal(info.apiBaseUrl, `https://localhost:${info.port}/v1`);
    assert.equal(info.s3EndpointSuffix, `.s3.localhost:${info.port}`);
    assert.equal(info.s3Scheme, 'https');
    assert.match(readFileSync(info.caFile, 'utf8'), /BEGIN CERTIFICATE/);
    assert.match(info.controlToken, /^[0-9a-f]{48}$/);
  });
});

describe('control API', () => {
  for (const [label, presented] of [
    ['no token', () => null],
    ['a wrong token', () => 'f'.repeat(48)],
    ['a prefix of the token', () => info.controlToken.slice(0, 8)],
  ]) {
    it(`refuses ${label}`, async () => {
      const response = await control('GET', '/state', undefined, { token: presented() });
      assert.equal(response.status, 403);
      assert.match(response.body.error, /control token/);
    });
  }

  it('answers with the right token and rejects bad input with a reason', async () => {
    assert.equal((await control('GET', '/state')).status, 200);
    const badScript = await control('POST', '/scripts', { route: 'noSuchRoute', status: 500 });
    assert.equal(badScript.status, 400);
    assert.match(badScript.body.error, /unknown route/);
    const badKey = await control('POST', '/keys', { keyId: 'K', issuerId: 'I', publicKeyPem: 'not a key' });
    assert.equal(badKey.status, 400);
  });
});

describe('bearer token verification', () => {
  const cases = [
    { name: 'a well-formed token', make: () => token(), status: 200 },
    { name: 'a token signed by another key', make: () => token({ key: otherKey.privateKey }), status: 401, reason: /signature/ },
    { name: 'a wrong audience', make: () => token({ claims: { aud: 'appstoreconnect-v2' } }), status: 401, reason: /audience/ },
    { name: 'a lifetime other than 20 minutes', make: () => { const now = Math.floor(Date.now() / 1000); return token({ claims: { iat: now, exp: now + 3600 } }); }, status: 401, reason: /exp - iat is 3600/ },
    { name: 'an expired token', make: () => { const iat = Math.floor(Date.now() / 1000) - 3600; return token({ claims: { iat, exp: iat + 1200 } }); }, status: 401, reason: /exp/ },
    { name: 'a token issued in the future', make: () => { const iat = Math.floor(Date.now() / 1000) + 600; return token({ claims: { iat, exp: iat + 1200 } }); }, status: 401, reason: /iat/ },
    { name: 'an unregistered key id', make: () => token({ header: { kid: 'OTHERKEY' } }), status: 401, reason: /not registered/ },
    { name: 'another issuer', make: () => token({ claims: { iss: 'someone-else' } }), status: 401, reason: /issuer/ },
    { name: 'claims in another order', make: () => token({ order: ['aud', 'iss', 'iat', 'exp'] }), status: 401, reason: /claims are/ },
    { name: 'an extra claim', make: () => token({ claims: { scope: ['GET /notary/v2'] } }), status: 401, reason: /claims are/ },
  ];
  for (const { name, make, status, reason } of cases) {
    it(`answers ${status} for ${name}`, async () => {
      const response = await exchange({ path: '/notary/v2/submissions', headers: { Authorization: `Bearer ${await make()}` } });
      assert.equal(response.status, status, response.body);
      const [record] = await requestsFor('listSubmissions');
      if (status === 401) {
        assert.deepEqual(JSON.parse(response.body).errors.map((error) => [error.status, error.code]), [['401', 'NOT_AUTHORIZED']]);
        assert.match(record.auth.reason, reason);
      } else {
        assert.deepEqual(record.auth, { ok: true, keyId: KEY_ID });
      }
    });
  }

  it('refuses header members out of order and a missing Bearer prefix', async () => {
    const good = await token();
    const [, claims, signature] = good.split('.');
    const reordered = Buffer.from(JSON.stringify({ alg: 'ES256', typ: 'JWT', kid: KEY_ID })).toString('base64url');
    for (const authorization of [`Bearer ${reordered}.${claims}.${signature}`, good, `bearer ${good}`]) {
      const response = await exchange({ path: '/v1/apps?limit=1', headers: { Authorization: authorization } });
      assert.equal(response.status, 401);
    }
    const reasons = (await requestsFor('apps')).map((record) => record.auth.reason);
    assert.match(reasons[0], /header members/);
    assert.match(reasons[1], /Bearer/);
    assert.match(reasons[2], /Bearer/);
  });
});

describe('notary routes', () => {
  it('creates a submission only from {"sha256", "submissionName"} sent as application/json', async () => {
    const headers = { ...(await bearer()), 'Content-Type': 'application/json' };
    const sha256 = 'b'.repeat(64);
    const cases = [
      { body: JSON.stringify({ submissionName: 'A.zip', sha256 }), headers, status: 400, reason: /not sha256, submissionName/ },
      { body: `{"sha256":"${sha256}","sha256":"${sha256}","submissionName":"A.zip"}`, headers, status: 400, reason: /members/ },
      { body: JSON.stringify({ sha256: 'B'.repeat(64), submissionName: 'A.zip' }), headers, status: 400, reason: /lowercase/ },
      { body: JSON.stringify({ sha256, submissionName: 'A.zip' }), headers: { ...headers, 'Content-Type': 'application/json; charset=utf-8' }, status: 400, reason: /Content-Type/ },
      { body: JSON.stringify({ sha256, submissionName: 'A.zip' }), headers, status: 200, reason: null },
    ];
    for (const { body, headers: sent, status } of cases) {
      const response = await exchange({ method: 'POST', path: '/notary/v2/submissions', headers: sent, body });
      assert.equal(response.status, status, body);
    }
    const records = await requestsFor('createSubmission');
    cases.forEach(({ body, reason }, index) => {
      assert.equal(records[index].body, body);
      if (reason) assert.match(records[index].reason, reason);
    });
    const created = JSON.parse((await exchange({ method: 'POST', path: '/notary/v2/submissions', headers, body: cases[4].body })).body).data;
    assert.deepEqual(Object.keys(created.attributes), ['awsAccessKeyId', 'awsSecretAccessKey', 'awsSessionToken', 'bucket', 'object']);
    assert.equal(created.attributes.object, `prefix/My App-${created.id}.zip`);
  });

  it('walks the status script one step per status read and lists history newest first', async () => {
    await control('POST', '/defaults', { statusScript: ['In Progress', 'In Progress', 'Invalid'] });
    await control('POST', '/submissions', { entries: [{ name: 'Old.zip', statusScript: ['Accepted'], createdDate: '2020-01-02T03:04:05.678Z' }] });
    const created = await createSubmission('New.zip');
    const statuses = [];
    for (let read = 0; read < 4; read += 1) {
      const response = await exchange({ path: `/notary/v2/submissions/${created.id}`, headers: await bearer() });
      statuses.push(JSON.parse(response.body).data.attributes.status);
    }
    assert.deepEqual(statuses, ['In Progress', 'In Progress', 'Invalid', 'Invalid']);

    const history = JSON.parse((await exchange({ path: '/notary/v2/submissions', headers: await bearer() })).body).data;
    assert.deepEqual(
      history.map((entry) => [entry.attributes.name, entry.attributes.status]),
      [['New.zip', 'Invalid'], ['Old.zip', 'Accepted']],
    );
    assert.match(history[0].attributes.createdDate, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    const unknown = await exchange({ path: '/notary/v2/submissions/no-such-id', headers: await bearer() });
    assert.equal(unknown.status, 404);
  });

  it('hands out a pre-authorised developer log link that refuses a bearer header', async () => {
    const [old] = (await control('POST', '/submissions', { entries: [{ name: 'Bad.zip', statusScript: ['Invalid'] }] })).body.submissions;
    const logs = await exchange({ path: `/notary/v2/submissions/${old.id}/logs`, headers: await bearer() });
    const link = new URL(JSON.parse(logs.body).data.attributes.developerLogUrl);
    assert.equal(link.host, `localhost:${info.port}`);

    const plain = await exchange({ path: link.pathname + link.search });
    assert.equal(plain.status, 200);
    const document = JSON.parse(plain.body);
    assert.equal(document.status, 'Invalid');
    assert.equal(document.statusCode, 4000);
    assert.ok(document.issues.some((issue) => issue.path === null && issue.architecture === null));

    const withAuthorization = await exchange({ path: link.pathname + link.search, headers: await bearer() });
    assert.equal(withAuthorization.status, 400);
    assert.match(withAuthorization.body, /<Code>InvalidArgument<\/Code>/);
    const wrongToken = await exchange({ path: `${link.pathname}?token=${'0'.repeat(32)}` });
    assert.equal(wrongToken.status, 403);

    await control('PATCH', `/submissions/${old.id}`, { logText: '{"status":"Accepted","status":"Invalid"}' });
    assert.equal((await exchange({ path: link.pathname + link.search })).body, '{"status":"Accepted","status":"Invalid"}');
  });
});

describe('ticket lookups', () => {
  async function lookup(names) {
    const response = await exchange({
      method: 'POST',
      path: '/ticket-delivery/production/public/records/lookup',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ records: names.map((recordName) => ({ recordName })) }),
    });
    assert.equal(response.status, 200, response.body);
    return JSON.parse(response.body).records;
  }

  it('publishes a ticket given with hiddenForLookups only after that many lookups naming it', async () => {
    const ticket = Buffer.from('s8ch late').toString('base64');
    const added = await control('POST', '/tickets', { records: { '2/2/late': { ticket, hiddenForLookups: 2 } } });
    assert.equal(added.status, 200, JSON.stringify(added.body));
    // Lookups of other names do not count.
    assert.equal((await lookup(['2/2/other']))[0].serverErrorCode, 'NOT_FOUND');
    for (let lookupNumber = 1; lookupNumber <= 2; lookupNumber += 1) {
      const [answer] = await lookup(['2/2/late']);
      assert.deepEqual(answer, { recordName: '2/2/late', reason: 'Record not found', serverErrorCode: 'NOT_FOUND' });
    }
    const [published] = await lookup(['2/2/late']);
    assert.equal(published.fields.signedTicket.value, ticket);
    assert.equal((await lookup(['2/2/late']))[0].fields.signedTicket.value, ticket);

    const refused = await control('POST', '/tickets', { records: { '2/2/bad': { ticket, hiddenForLookups: -1 } } });
    assert.equal(refused.status, 400);
    assert.match(refused.body.error, /hiddenForLookups/);
  });
});

describe('signed upload', () => {
  function signedPut(submission, body, change = {}) {
    const { attributes } = submission;
    const host = `${attributes.bucket}.s3.localhost:${info.port}`;
    const path = `/${attributes.object.split('/').map((piece) => encodeURIComponent(piece)).join('/')}`;
    const request = {
      host,
      path,
      method: 'PUT',
      service: 's3',
      region: change.region ?? 'us-west-2',
      headers: {
        'Content-Type': change.contentType ?? 'application/zip',
        'X-Amz-Content-Sha256': change.declaredSha256 ?? createHash('sha256').update(body).digest('hex'),
        'X-Amz-Security-Token': change.sessionToken ?? attributes.awsSessionToken,
      },
    };
    const signed = aws4.sign(request, {
      accessKeyId: attributes.awsAccessKeyId,
      secretAccessKey: change.secret ?? attributes.awsSecretAccessKey,
      sessionToken: attributes.awsSessionToken,
    });
    const sent = change.sentBody ?? body;
    const headers = { ...signed.headers, 'Content-Length': String(sent.length) };
    delete headers.Host;
    if (change.tamper) headers.Authorization = headers.Authorization.replace(/.$/, (last) => (last === '0' ? '1' : '0'));
    return exchange({ method: 'PUT', host: `${attributes.bucket}.s3.localhost`, path: signed.path, headers, body: sent });
  }

  const payload = Buffer.from('PK\u0003\u0004 a small archive\n');
  const cases = [
    { name: 'a correctly signed upload', change: {}, status: 200, verdict: 'accepted' },
    { name: 'a tampered signature', change: { tamper: true }, status: 403, verdict: 'SignatureDoesNotMatch' },
    { name: 'a signature made with another secret', change: { secret: 'not-the-secret' }, status: 403, verdict: 'SignatureDoesNotMatch' },
    { name: 'a body that differs from its declared digest', change: { sentBody: Buffer.from('PK\u0003\u0004 another archive!\n') }, status: 400, verdict: 'XAmzContentSHA256Mismatch' },
    { name: 'another session token', change: { sessionToken: 'forged' }, status: 403, verdict: 'InvalidToken' },
    { name: 'another region', change: { region: 'us-east-1' }, status: 400, verdict: 'AuthorizationHeaderMalformed' },
    { name: 'another content type', change: { contentType: 'application/octet-stream' }, status: 400, verdict: 'InvalidArgument' },
  ];
  for (const { name, change, status, verdict } of cases) {
    it(`answers ${status} ${verdict} for ${name}`, async () => {
      const submission = await createSubmission('MyApp.zip', createHash('sha256').update(payload).digest('hex'));
      const response = await signedPut(submission, payload, change);
      assert.equal(response.status, status, response.body);
      const [record] = await requestsFor('upload');
      assert.equal(record.upload.verdict, verdict);
      assert.equal(record.upload.bytes, (change.sentBody ?? payload).length);
      const { submission: after } = (await control('GET', `/submissions/${submission.id}`)).body;
      if (status === 200) {
        assert.deepEqual(after.upload, { bytes: payload.length, sha256: record.upload.sha256, matchesDeclaredSha256: true });
      } else {
        assert.equal(after.upload, null);
        // S3's error documents are multi-line XML naming the code.
        assert.match(response.body, new RegExp(`\\n  <Code>${verdict}</Code>\\n`));
      }
    });
  }

  it('streams a large body through the digest', async () => {
    const large = Buffer.alloc(24 * 1024 * 1024, 7);
    const submission = await createSubmission('Large.zip', createHash('sha256').update(large).digest('hex'));
    assert.equal((await signedPut(submission, large)).status, 200);
    const { submission: after } = (await control('GET', `/submissions/${submission.id}`)).body;
    assert.equal(after.upload.bytes, large.length);
    assert.equal(after.upload.matchesDeclaredSha256, true);
  });
});

describe('multipart upload', () => {
  // One multipart request signed by aws4 the way a client must sign it.
  function signedMultipart(submission, { method, query, body = Buffer.alloc(0), contentType = 'application/zip', change = {} }) {
    const { attributes } = submission;
    const host = `${attributes.bucket}.s3.localhost:${info.port}`;
    const objectPath = `/${attributes.object.split('/').map((piece) => encodeURIComponent(piece)).join('/')}`;
    const signed = aws4.sign(
      {
        host,
        path: `${objectPath}?${query}`,
        method,
        service: 's3',
        region: 'us-west-2',
        headers: {
          'Content-Type': contentType,
          'X-Amz-Content-Sha256': change.declaredSha256 ?? createHash('sha256').update(body).digest('hex'),
          'X-Amz-Security-Token': attributes.awsSessionToken,
        },
      },
      { accessKeyId: attributes.awsAccessKeyId, secretAccessKey: change.secret ?? attributes.awsSecretAccessKey, sessionToken: attributes.awsSessionToken },
    );
    const headers = { ...signed.headers };
    if (method !== 'DELETE') headers['Content-Length'] = String(body.length);
    delete headers.Host;
    return exchange({ method, host: `${attributes.bucket}.s3.localhost`, path: signed.path, headers, body: method === 'DELETE' ? undefined : body });
  }

  async function createUpload(submission) {
    const response = await signedMultipart(submission, { method: 'POST', query: 'uploads' });
    assert.equal(response.status, 200, response.body);
    return /<UploadId>([^<]+)<\/UploadId>/.exec(response.body)[1];
  }

  function sendPart(submission, uploadId, partNumber, body, change) {
    return signedMultipart(submission, { method: 'PUT', query: `partNumber=${partNumber}&uploadId=${encodeURIComponent(uploadId)}`, body, change });
  }

  function completeBody(parts) {
    return Buffer.from(`<CompleteMultipartUpload xmlns="http://s3.amazonaws.com/doc/2006-03-01/">${parts.map(({ partNumber, etag }) => `<Part><PartNumber>${partNumber}</PartNumber><ETag>${etag}</ETag></Part>`).join('')}</CompleteMultipartUpload>`);
  }

  function complete(submission, uploadId, parts) {
    return signedMultipart(submission, { method: 'POST', query: `uploadId=${encodeURIComponent(uploadId)}`, body: completeBody(parts), contentType: 'application/xml' });
  }

  const first = Buffer.alloc(5 * 1024 * 1024, 3);
  const last = Buffer.from('the rest of the archive');

  it('creates an upload, takes signed parts, completes them in order and records each part', async () => {
    const submission = await createSubmission();
    const uploadId = await createUpload(submission);
    const answers = [await sendPart(submission, uploadId, 1, first), await sendPart(submission, uploadId, 2, last)];
    assert.deepEqual(answers.map((answer) => answer.status), [200, 200]);
    const parts = answers.map((answer, index) => ({ partNumber: index + 1, etag: answer.headers.etag }));
    const done = await complete(submission, uploadId, parts);
    assert.equal(done.status, 200, done.body);
    assert.match(done.body, /<CompleteMultipartUploadResult/);
    const { submission: after } = (await control('GET', `/submissions/${submission.id}`)).body;
    const digest = (buffer) => createHash('sha256').update(buffer).digest('hex');
    assert.deepEqual(after.upload.parts, [
      { partNumber: 1, bytes: first.length, sha256: digest(first) },
      { partNumber: 2, bytes: last.length, sha256: digest(last) },
    ]);
    assert.equal(after.upload.bytes, first.length + last.length);
    assert.deepEqual(after.multipartUploads.map((upload) => upload.state), ['completed']);
  });

  const refusals = [
    { name: 'a part signed with another secret', step: 'part', change: { secret: 'not-the-secret' }, status: 403, code: 'SignatureDoesNotMatch' },
    { name: 'a part whose body differs from its digest', step: 'part', change: { declaredSha256: 'b'.repeat(64) }, status: 400, code: 'XAmzContentSHA256Mismatch' },
    { name: 'parts listed out of order', step: 'complete', list: (parts) => [parts[1], parts[0]], status: 400, code: 'InvalidPartOrder' },
    { name: 'an ETag that was not handed out', step: 'complete', list: (parts) => [parts[0], { ...parts[1], etag: '"0"' }], status: 400, code: 'InvalidPart' },
    { name: 'a small part before the last', step: 'complete', small: true, list: (parts) => parts, status: 400, code: 'EntityTooSmall' },
  ];
  for (const { name, step, change, list, small, status, code } of refusals) {
    it(`answers ${status} ${code} for ${name}`, async () => {
      const submission = await createSubmission();
      const uploadId = await createUpload(submission);
      if (step === 'part') {
        const response = await sendPart(submission, uploadId, 1, last, change);
        assert.equal(response.status, status, response.body);
        assert.match(response.body, new RegExp(`<Code>${code}</Code>`));
        return;
      }
      const bodies = small ? [last, last] : [first, last];
      const answers = [await sendPart(submission, uploadId, 1, bodies[0]), await sendPart(submission, uploadId, 2, bodies[1])];
      const response = await complete(submission, uploadId, list(answers.map((answer, index) => ({ partNumber: index + 1, etag: answer.headers.etag }))));
      assert.equal(response.status, status, response.body);
      assert.match(response.body, new RegExp(`<Code>${code}</Code>`));
      assert.equal((await control('GET', `/submissions/${submission.id}`)).body.submission.upload, null);
    });
  }

  it('lists the parts stored, a page at a time, and refuses a list of an aborted upload', async () => {
    const submission = await createSubmission();
    const uploadId = await createUpload(submission);
    const sent = [await sendPart(submission, uploadId, 3, last), await sendPart(submission, uploadId, 1, first)];
    const list = (extra = '') => signedMultipart(submission, { method: 'GET', query: `${extra}uploadId=${encodeURIComponent(uploadId)}` });

    const whole = await list();
    assert.equal(whole.status, 200, whole.body);
    const numbers = [...whole.body.matchAll(/<PartNumber>(\d+)<\/PartNumber>/g)].map((match) => Number(match[1]));
    assert.deepEqual(numbers, [1, 3]);
    assert.match(whole.body, /<IsTruncated>false<\/IsTruncated>/);
    const etags = [...whole.body.matchAll(/<ETag>([^<]*)<\/ETag>/g)].map((match) => match[1].replace(/&#34;/g, '"'));
    assert.deepEqual(etags, [sent[1].headers.etag, sent[0].headers.etag]);
    assert.match(whole.body, new RegExp(`<Size>${first.length}</Size>`));

    const firstPage = await list('max-parts=1&');
    assert.match(firstPage.body, /<IsTruncated>true<\/IsTruncated>/);
    assert.match(firstPage.body, /<NextPartNumberMarker>1<\/NextPartNumberMarker>/);
    const secondPage = await list('max-parts=1&part-number-marker=1&');
    assert.deepEqual([...secondPage.body.matchAll(/<PartNumber>(\d+)<\/PartNumber>/g)].map((match) => Number(match[1])), [3]);

    await signedMultipart(submission, { method: 'DELETE', query: `uploadId=${encodeURIComponent(uploadId)}` });
    const gone = await list();
    assert.equal(gone.status, 404);
    assert.match(gone.body, /<Code>NoSuchUpload<\/Code>/);
  });

  it('aborts an upload, after which its parts are gone and it cannot be completed', async () => {
    const submission = await createSubmission();
    const uploadId = await createUpload(submission);
    const part = await sendPart(submission, uploadId, 1, last);
    const aborted = await signedMultipart(submission, { method: 'DELETE', query: `uploadId=${encodeURIComponent(uploadId)}` });
    assert.equal(aborted.status, 204);
    const response = await complete(submission, uploadId, [{ partNumber: 1, etag: part.headers.etag }]);
    assert.equal(response.status, 404);
    assert.match(response.body, /<Code>NoSuchUpload<\/Code>/);
    const { submission: after } = (await control('GET', `/submissions/${submission.id}`)).body;
    assert.deepEqual(after.multipartUploads, [{ id: uploadId, state: 'aborted', parts: [] }]);
  });

  it('scripts faults for one part number only, and a refused creation', async () => {
    const submission = await createSubmission();
    await control('POST', '/scripts', { route: 'createMultipartUpload', status: 403, contentType: 'application/xml', body: '<Error><Code>AccessDenied</Code></Error>' });
    assert.equal((await signedMultipart(submission, { method: 'POST', query: 'uploads' })).status, 403);
    const uploadId = await createUpload(submission);
    await control('POST', '/scripts', { route: 'uploadPart', partNumber: 2, status: 500, body: 'busy', times: 2 });
    assert.equal((await sendPart(submission, uploadId, 1, first)).status, 200);
    assert.deepEqual([(await sendPart(submission, uploadId, 2, last)).status, (await sendPart(submission, uploadId, 2, last)).status], [500, 500]);
    assert.equal((await sendPart(submission, uploadId, 2, last)).status, 200);
  });
});

describe('scripted answers and faults', () => {
  it('answers scripted bodies verbatim for as many requests as asked, then normally', async () => {
    const html = '<html>\n<body>Bad Gateway</body>\n</html>\n';
    await control('POST', '/scripts', { route: 'apps', status: 502, contentType: 'text/html', body: html, times: 2 });
    await control('POST', '/scripts', { route: 'apps', status: 200, body: '{"data": [1, 2' });
    const answers = [];
    for (let index = 0; index < 4; index += 1) answers.push(await exchange({ path: '/v1/apps?limit=1', headers: await bearer() }));
    assert.deepEqual(answers.slice(0, 2).map((answer) => [answer.status, answer.headers['content-type'], answer.body]), [
      [502, 'text/html', html],
      [502, 'text/html', html],
    ]);
    assert.equal(answers[2].body, '{"data": [1, 2');
    assert.equal(answers[3].status, 200);
    assert.deepEqual(JSON.parse(answers[3].body).meta.paging, { total: 1, limit: 1 });
  });

  it('resets the connection before answering, or part-way through the body', async () => {
    await control('POST', '/scripts', { route: 'listSubmissions', fault: 'reset' });
    await assert.rejects(exchange({ path: '/notary/v2/submissions', headers: await bearer() }), { code: 'ECONNRESET' });

    await control('POST', '/scripts', { route: 'listSubmissions', fault: 'reset', status: 200, body: { data: [], meta: {} }, afterBytes: 5 });
    await assert.rejects(exchange({ path: '/notary/v2/submissions', headers: await bearer() }), { code: 'ECONNRESET' });

    const records = await requestsFor('listSubmissions');
    assert.deepEqual(records.map((record) => [record.fault, record.status]), [['reset', null], ['reset', 200]]);
  });

  it('closes without answering', async () => {
    await control('POST', '/scripts', { route: 'getSubmission', fault: 'close' });
    await assert.rejects(exchange({ path: '/notary/v2/submissions/x', headers: await bearer() }), { code: 'ECONNRESET', message: /socket hang up/ });
  });

  it('stalls a route until the client gives up, and delays an answer', async () => {
    await control('POST', '/scripts', { route: 'getSubmissionLogs', fault: 'stall' });
    await assert.rejects(exchange({ path: '/notary/v2/submissions/x/logs', headers: await bearer(), timeoutMs: 300 }), { code: 'TIMEOUT' });

    await control('POST', '/scripts', { route: 'getSubmissionLogs', delayMs: 2000 });
    await assert.rejects(exchange({ path: '/notary/v2/submissions/x/logs', headers: await bearer(), timeoutMs: 300 }), { code: 'TIMEOUT' });
    // The same route without a script answers at once (404: no such submission).
    assert.equal((await exchange({ path: '/notary/v2/submissions/x/logs', headers: await bearer(), timeoutMs: 1500 })).status, 404);
  });

  it('stalls an upload without reading it, and resets one part-way through the body', async () => {
    const submission = await createSubmission();
    const body = Buffer.alloc(8 * 1024 * 1024, 1);
    const headers = { 'Content-Type': 'application/zip', 'Content-Length': String(body.length) };
    const host = `${submission.attributes.bucket}.s3.localhost`;
    await control('POST', '/scripts', { route: 'upload', fault: 'stall' });
    await assert.rejects(exchange({ method: 'PUT', host, path: '/x', headers, body, timeoutMs: 300 }), { code: 'TIMEOUT' });

    await control('POST', '/scripts', { route: 'upload', fault: 'reset', afterRequestBytes: 65536 });
    await assert.rejects(exchange({ method: 'PUT', host, path: '/x', headers, body }), (error) => ['ECONNRESET', 'EPIPE'].includes(error.code));
    const records = await requestsFor('upload');
    assert.equal(records[1].fault, 'reset');
    assert.equal(records[1].upload.bytes, 65536);
  });

  it('holds an upload part-way for a while, then reads it whole and answers', async () => {
    const submission = await createSubmission();
    const body = Buffer.alloc(8 * 1024 * 1024, 1);
    const headers = { 'Content-Type': 'application/zip', 'Content-Length': String(body.length) };
    const host = `${submission.attributes.bucket}.s3.localhost`;
    await control('POST', '/scripts', { route: 'upload', holdAfterRequestBytes: 65536, holdMs: 600 });
    const started = Date.now();
    const answer = await exchange({ method: 'PUT', host, path: '/x', headers, body, timeoutMs: 5000 });
    assert.ok(Date.now() - started >= 550, `answered after ${Date.now() - started} ms`);
    assert.ok(answer.status > 0);
    const [record] = await requestsFor('upload');
    assert.equal(record.upload.bytes, body.length);
    assert.equal(record.fault ?? null, null);
  });
});
