// The storage side of a multipart upload: CreateMultipartUpload,
// UploadPart, ListParts, CompleteMultipartUpload and AbortMultipartUpload, each signed
// like the single PUT and checked by the same aws4-based code. Part bodies
// are hashed and dropped as they arrive; only their lengths, digests and the
// ETags handed out are kept, so any size passes in constant memory.

import { randomBytes } from 'node:crypto';

import { send, sendS3Error } from './http-util.mjs';
import { checkUploadHeaders, parseAuthorization } from './sigv4.mjs';

export const MULTIPART_ROUTES = ['createMultipartUpload', 'uploadPart', 'listParts', 'completeMultipartUpload', 'abortMultipartUpload'];

// S3 refuses parts below 5 MiB except the last, and part numbers above 10,000.
const MINIMUM_PART_BYTES = 5 * 1024 * 1024;
const MAXIMUM_PART_NUMBER = 10000;
const XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n';
const NAMESPACE = 'http://s3.amazonaws.com/doc/2006-03-01/';

// Which multipart operation a request to a bucket is, from its method and
// query; null for anything else.
export function multipartRoute(method, query) {
  if (method === 'POST' && query.has('uploads')) return 'createMultipartUpload';
  if (method === 'PUT' && query.has('partNumber') && query.has('uploadId')) return 'uploadPart';
  if (method === 'POST' && query.has('uploadId')) return 'completeMultipartUpload';
  if (method === 'DELETE' && query.has('uploadId')) return 'abortMultipartUpload';
  if (method === 'GET' && query.has('uploadId')) return 'listParts';
  return null;
}

// The submission whose access key signed the request, before anything is
// checked, so that even a request broken off by a fault names it.
export function claimedSubmissionId(headers, state) {
  const authorization = parseAuthorization(headers.authorization);
  return authorization ? state.findByAccessKey(authorization.accessKeyId)?.id ?? null : null;
}

// The part number of an UploadPart request, for per-part scripts.
export function partNumberOf(query) {
  const number = Number(query.get('partNumber'));
  return Number.isInteger(number) ? number : null;
}

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

// The content type each operation is signed and sent with: the object's own
// on creation and parts, XML for the list of parts.
function expectedContentType(route) {
  return route === 'completeMultipartUpload' ? 'application/xml' : 'application/zip';
}

const METHODS = {
  createMultipartUpload: 'POST',
  uploadPart: 'PUT',
  listParts: 'GET',
  completeMultipartUpload: 'POST',
  abortMultipartUpload: 'DELETE',
};

// Checks the signature and headers of one multipart request, and that it
// names an upload the stand-in started for the same submission. Answers the
// check, with the upload when the request names one.
export function inspectMultipart({ route, request, bucket, query, body, state }) {
  const check = checkUploadHeaders({
    bucket,
    method: METHODS[route],
    contentType: expectedContentType(route),
    requireContentLength: route !== 'abortMultipartUpload' && route !== 'listParts',
    requestUrl: request.url,
    headers: request.headers,
    headersDistinct: request.headersDistinct,
    findSubmission: (accessKeyId) => state.findByAccessKey(accessKeyId),
  });
  if (!check.ok) return check;
  const declared = request.headers['x-amz-content-sha256'];
  if (body.sha256 !== declared) {
    return {
      ok: false,
      status: 400,
      code: 'XAmzContentSHA256Mismatch',
      message: "The provided 'x-amz-content-sha256' header does not match what was computed.",
      reason: `body digest ${body.sha256} differs from x-amz-content-sha256`,
      extra: { ClientComputedContentSHA256: declared, S3ComputedContentSHA256: body.sha256 },
    };
  }
  if (route === 'createMultipartUpload') return check;
  const upload = state.multipartUploads.get(query.get('uploadId'));
  if (!upload || upload.submissionId !== check.submission.id || upload.state !== 'open') {
    return {
      ok: false,
      status: 404,
      code: 'NoSuchUpload',
      message: 'The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.',
      reason: upload ? `upload ${upload.id} is ${upload.state}` : `no upload ${query.get('uploadId')}`,
      extra: { UploadId: query.get('uploadId') },
    };
  }
  return { ...check, upload };
}

// The parts a CompleteMultipartUpload body lists, in the order written, or
// null when it is not the document S3 expects.
export function parseCompleteBody(text) {
  if (typeof text !== 'string') return null;
  const document = /^\s*(?:<\?xml[^>]*\?>\s*)?<CompleteMultipartUpload(?:\s+xmlns="[^"]*")?>([\s\S]*)<\/CompleteMultipartUpload>\s*$/.exec(text);
  if (!document) return null;
  const parts = [];
  const rest = document[1].replace(/<Part>\s*<PartNumber>(\d+)<\/PartNumber>\s*<ETag>([^<]*)<\/ETag>\s*<\/Part>/g, (_, number, etag) => {
    parts.push({ partNumber: Number(number), etag: etag.replace(/&quot;/g, '"').replace(/&#34;/g, '"') });
    return '';
  });
  return rest.trim() === '' ? parts : null;
}

function malformed(response, record, reason) {
  record.reason = reason;
  return sendS3Error(response, record, 400, 'MalformedXML', 'The XML you provided was not well-formed or did not validate against our published schema.');
}

function invalidPart(response, record, reason, code = 'InvalidPart', message = 'One or more of the specified parts could not be found.') {
  record.reason = reason;
  return sendS3Error(response, record, 400, code, message);
}

// The parts stored so far, a page at a time as S3 pages them: at most
// max-parts (default 1000) after part-number-marker.
function answerListParts({ response, record, submission, upload, query }) {
  const marker = Number(query.get('part-number-marker') ?? 0);
  const maximum = Math.min(Number(query.get('max-parts') ?? 1000), 1000);
  if (!Number.isInteger(marker) || marker < 0 || !Number.isInteger(maximum) || maximum < 1) {
    record.reason = `part-number-marker ${query.get('part-number-marker')}, max-parts ${query.get('max-parts')}`;
    return sendS3Error(response, record, 400, 'InvalidArgument', 'Argument max-parts or part-number-marker is not valid');
  }
  const stored = [...upload.parts.values()].filter((part) => part.partNumber > marker).sort((a, b) => a.partNumber - b.partNumber);
  const page = stored.slice(0, maximum);
  const truncated = stored.length > page.length;
  const next = page.length ? page[page.length - 1].partNumber : marker;
  record.listedParts = page.map((part) => part.partNumber);
  const parts = page
    .map((part) => `<Part><PartNumber>${part.partNumber}</PartNumber><LastModified>2026-01-01T00:00:00.000Z</LastModified><ETag>${escapeXml(part.etag)}</ETag><Size>${part.bytes}</Size></Part>`)
    .join('');
  return send(response, record, 200, {
    contentType: 'application/xml',
    body: `${XML_HEAD}<ListPartsResult xmlns="${NAMESPACE}"><Bucket>${escapeXml(submission.bucket)}</Bucket><Key>${escapeXml(submission.objectKey)}</Key><UploadId>${escapeXml(upload.id)}</UploadId><PartNumberMarker>${marker}</PartNumberMarker><NextPartNumberMarker>${next}</NextPartNumberMarker><MaxParts>${maximum}</MaxParts><IsTruncated>${truncated}</IsTruncated>${parts}</ListPartsResult>`,
  });
}

// Answers a request that passed inspectMultipart.
export function answerMultipart({ route, response, record, state, check, query, body }) {
  const { submission } = check;
  record.submissionId = submission.id;
  if (route === 'createMultipartUpload') {
    const id = randomBytes(24).toString('base64url');
    state.multipartUploads.set(id, { id, submissionId: submission.id, state: 'open', parts: new Map() });
    record.uploadId = id;
    return send(response, record, 200, {
      contentType: 'application/xml',
      body: `${XML_HEAD}<InitiateMultipartUploadResult xmlns="${NAMESPACE}"><Bucket>${escapeXml(submission.bucket)}</Bucket><Key>${escapeXml(submission.objectKey)}</Key><UploadId>${id}</UploadId></InitiateMultipartUploadResult>`,
    });
  }

  const { upload } = check;
  record.uploadId = upload.id;
  if (route === 'uploadPart') {
    const partNumber = partNumberOf(query);
    if (partNumber === null || partNumber < 1 || partNumber > MAXIMUM_PART_NUMBER) {
      record.reason = `part number ${query.get('partNumber')}`;
      return sendS3Error(response, record, 400, 'InvalidArgument', 'Part number must be an integer between 1 and 10000, inclusive');
    }
    // A part sent again replaces the earlier one, with a new ETag.
    const etag = `"${randomBytes(16).toString('hex')}"`;
    upload.parts.set(partNumber, { partNumber, bytes: body.bytes, sha256: body.sha256, etag });
    record.part = { partNumber, bytes: body.bytes, sha256: body.sha256, etag };
    return send(response, record, 200, { headers: { ETag: etag } });
  }

  if (route === 'listParts') return answerListParts({ response, record, submission, upload, query });

  if (route === 'abortMultipartUpload') {
    upload.state = 'aborted';
    upload.parts.clear();
    return send(response, record, 204);
  }

  const listed = parseCompleteBody(body.text);
  if (listed === null || listed.length === 0) return malformed(response, record, 'the body is not a CompleteMultipartUpload document with parts');
  for (let index = 1; index < listed.length; index += 1) {
    if (listed[index].partNumber <= listed[index - 1].partNumber) {
      return invalidPart(response, record, `part ${listed[index].partNumber} listed after ${listed[index - 1].partNumber}`, 'InvalidPartOrder', 'The list of parts was not in ascending order. Parts must be ordered by part number.');
    }
  }
  for (let index = 0; index < listed.length; index += 1) {
    const { partNumber, etag } = listed[index];
    const part = upload.parts.get(partNumber);
    if (!part || part.etag !== etag) return invalidPart(response, record, `part ${partNumber} with ETag ${etag} was not uploaded`);
    if (index < listed.length - 1 && part.bytes < MINIMUM_PART_BYTES) {
      return invalidPart(response, record, `part ${partNumber} has ${part.bytes} bytes`, 'EntityTooSmall', 'Your proposed upload is smaller than the minimum allowed object size.');
    }
  }
  const parts = listed.map(({ partNumber }) => upload.parts.get(partNumber));
  upload.state = 'completed';
  submission.upload = {
    bytes: parts.reduce((sum, part) => sum + part.bytes, 0),
    // The whole object's digest would need the parts in order; each part's
    // was checked on arrival, and the list says which make the object.
    sha256: null,
    matchesDeclaredSha256: null,
    parts: parts.map(({ partNumber, bytes, sha256 }) => ({ partNumber, bytes, sha256 })),
  };
  return send(response, record, 200, {
    contentType: 'application/xml',
    body: `${XML_HEAD}<CompleteMultipartUploadResult xmlns="${NAMESPACE}"><Location>https://${escapeXml(submission.bucket)}/${escapeXml(submission.objectKey)}</Location><Bucket>${escapeXml(submission.bucket)}</Bucket><Key>${escapeXml(submission.objectKey)}</Key><ETag>"${randomBytes(16).toString('hex')}-${parts.length}"</ETag></CompleteMultipartUploadResult>`,
  });
}
