// Checks the signed PUT of a submission file the way S3 would. The signature
// itself is recomputed by aws4 from the request as received and compared
// with what the client sent; nothing here re-implements Signature Version 4.

import aws4 from 'aws4';

export const REGION = 'us-west-2';
export const SERVICE = 's3';
export const SIGNED_HEADERS = 'content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token';
const MAX_SKEW_MS = 15 * 60 * 1000;
const AUTHORIZATION_FORM =
  /^AWS4-HMAC-SHA256 Credential=([^/,\s]+)\/(\d{8})\/([^/,\s]+)\/([^/,\s]+)\/aws4_request, SignedHeaders=([a-z0-9;-]+), Signature=([0-9a-f]{64})$/;

export function parseAuthorization(value) {
  const match = AUTHORIZATION_FORM.exec(value ?? '');
  if (!match) return null;
  const [, accessKeyId, date, region, service, signedHeaders, signature] = match;
  return { accessKeyId, date, region, service, signedHeaders, signature };
}

// The object key named by a request path, decoded the way S3 decodes it.
export function objectKeyOfPath(rawPath) {
  try {
    return rawPath
      .slice(1)
      .split('/')
      .map((piece) => decodeURIComponent(piece.replace(/\+/g, ' ')))
      .join('/');
  } catch {
    return null;
  }
}

// What a correct client sends for this request, as aws4 computes it from the
// request line and the four signed headers as received.
export function expectedSignature({ host, path, method = 'PUT', headers, credentials }) {
  const signer = new aws4.RequestSigner(
    {
      host,
      path,
      method,
      service: SERVICE,
      region: REGION,
      headers: {
        Host: host,
        'Content-Type': headers['content-type'],
        'X-Amz-Content-Sha256': headers['x-amz-content-sha256'],
        'X-Amz-Date': headers['x-amz-date'],
        'X-Amz-Security-Token': headers['x-amz-security-token'],
      },
    },
    credentials,
  );
  const signed = signer.sign();
  return {
    authorization: signed.headers.Authorization,
    canonicalRequest: signer.canonicalString(),
    stringToSign: signer.stringToSign(),
  };
}

function rejection(status, code, message, reason, extra = {}) {
  return { ok: false, status, code, message, reason, extra };
}

// Checks everything that can be known before the body has arrived. Answers
// { ok: true } or a rejection carrying the S3 error code and message.
// findSubmission(accessKeyId) -> the submission that was handed those keys.
// The single PUT and the multipart operations differ only in their method,
// content type and whether a body (and so a length) must come.
export function checkUploadHeaders({
  bucket,
  method = 'PUT',
  contentType = 'application/zip',
  requireContentLength = true,
  requestUrl,
  headers,
  headersDistinct,
  findSubmission,
  now = Date.now(),
}) {
  const authorization = parseAuthorization(headers.authorization);
  if (!authorization) {
    return rejection(400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.', `Authorization: ${headers.authorization}`);
  }
  const submission = findSubmission(authorization.accessKeyId);
  if (!submission) {
    return rejection(403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.', `unknown access key ${authorization.accessKeyId}`, {
      AWSAccessKeyId: authorization.accessKeyId,
    });
  }
  if (authorization.region !== REGION || authorization.service !== SERVICE) {
    return rejection(400, 'AuthorizationHeaderMalformed', `The authorization header is malformed; the region '${authorization.region}' is wrong; expecting '${REGION}'`, `scope ${authorization.region}/${authorization.service}`);
  }
  for (const name of ['content-type', 'x-amz-content-sha256', 'x-amz-date', 'x-amz-security-token']) {
    if (headers[name] === undefined) return rejection(400, 'InvalidArgument', `Missing required header: ${name}`, `no ${name} header`);
    if (headersDistinct[name].length !== 1) return rejection(400, 'InvalidArgument', `Header ${name} was sent more than once.`, `duplicated ${name} header`);
  }
  if (headers['x-amz-security-token'] !== submission.credentials.awsSessionToken) {
    return rejection(403, 'InvalidToken', 'The provided token is malformed or otherwise invalid.', 'x-amz-security-token is not the session token handed out');
  }
  const dateTime = headers['x-amz-date'];
  const parsed = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(dateTime);
  if (!parsed) return rejection(400, 'AccessDenied', 'X-Amz-Date must be in the ISO8601 Long Format "yyyyMMdd\'T\'HHmmss\'Z\'"', `x-amz-date ${dateTime}`);
  const signedAt = Date.UTC(+parsed[1], +parsed[2] - 1, +parsed[3], +parsed[4], +parsed[5], +parsed[6]);
  if (Math.abs(now - signedAt) > MAX_SKEW_MS) {
    return rejection(403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.', `x-amz-date ${dateTime}`);
  }
  if (authorization.date !== dateTime.slice(0, 8)) {
    return rejection(403, 'SignatureDoesNotMatch', 'The credential scope date does not match x-amz-date.', `scope date ${authorization.date}, x-amz-date ${dateTime}`);
  }
  if (authorization.signedHeaders !== SIGNED_HEADERS) {
    return rejection(403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.', `SignedHeaders=${authorization.signedHeaders}`);
  }

  const expected = expectedSignature({
    host: headers.host,
    path: requestUrl,
    method,
    headers,
    credentials: {
      accessKeyId: submission.credentials.awsAccessKeyId,
      secretAccessKey: submission.credentials.awsSecretAccessKey,
      sessionToken: submission.credentials.awsSessionToken,
    },
  });
  if (expected.authorization !== headers.authorization) {
    return rejection(403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.', 'signature differs from the one aws4 computes', {
      AWSAccessKeyId: authorization.accessKeyId,
      StringToSign: expected.stringToSign,
      SignatureProvided: authorization.signature,
      CanonicalRequest: expected.canonicalRequest,
    });
  }

  if (bucket !== submission.bucket || objectKeyOfPath(requestUrl.split('?')[0]) !== submission.objectKey) {
    return rejection(403, 'AccessDenied', 'Access Denied', `PUT ${bucket}${requestUrl} is not the object handed out (${submission.bucket}/${submission.objectKey})`);
  }
  if (headers['content-type'] !== contentType) {
    return rejection(400, 'InvalidArgument', `Content-Type must be ${contentType}.`, `Content-Type ${headers['content-type']}`);
  }
  if (!/^[0-9a-f]{64}$/.test(headers['x-amz-content-sha256'])) {
    return rejection(400, 'InvalidArgument', 'x-amz-content-sha256 must be the SHA-256 of the payload in lowercase hex.', `x-amz-content-sha256 ${headers['x-amz-content-sha256']}`);
  }
  if (requireContentLength && headers['content-length'] === undefined) {
    return rejection(411, 'MissingContentLength', 'You must provide the Content-Length HTTP header.', 'no Content-Length header');
  }
  return { ok: true, submission };
}
