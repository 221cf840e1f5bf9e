// The storage side: a signed PUT of a submission's file. The body has been
// hashed and dropped by the time these run; only its length and digest are
// kept.

import { send, sendS3Error } from './http-util.mjs';
import { checkUploadHeaders } from './sigv4.mjs';

// Requests to <bucket>.s3.localhost[:port] go to storage.
export function bucketOfHost(host) {
  const match = /^([a-z0-9][a-z0-9-]*)\.s3\.localhost(?::\d+)?$/.exec(host ?? '');
  return match ? match[1] : null;
}

// What the upload amounted to, for the request record: the bytes received,
// their digest, and the verdict on the signature and headers.
export function inspectUpload({ request, bucket, body, state }) {
  const check = checkUploadHeaders({
    bucket,
    requestUrl: request.url,
    headers: request.headers,
    headersDistinct: request.headersDistinct,
    findSubmission: (accessKeyId) => state.findByAccessKey(accessKeyId),
  });
  const declared = request.headers['x-amz-content-sha256'] ?? null;
  const upload = {
    bytes: body.bytes,
    sha256: body.sha256,
    declaredSha256: declared,
    verdict: 'accepted',
    reason: null,
    submissionId: check.ok ? check.submission.id : null,
  };
  if (!check.ok) {
    upload.verdict = check.code;
    upload.reason = check.reason;
  } else if (body.sha256 !== declared) {
    upload.verdict = 'XAmzContentSHA256Mismatch';
    upload.reason = `body digest ${body.sha256} differs from x-amz-content-sha256`;
  }
  return { upload, check };
}

export function answerUpload({ response, record, state, check }) {
  const { upload } = record;
  if (!check.ok) {
    record.reason = check.reason;
    return sendS3Error(response, record, check.status, check.code, check.message, check.extra);
  }
  if (upload.verdict === 'XAmzContentSHA256Mismatch') {
    record.reason = upload.reason;
    return sendS3Error(response, record, 400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed.", {
      ClientComputedContentSHA256: upload.declaredSha256,
      S3ComputedContentSHA256: upload.sha256,
    });
  }
  const submission = state.submissions.get(upload.submissionId);
  submission.upload = {
    bytes: upload.bytes,
    sha256: upload.sha256,
    matchesDeclaredSha256: submission.sha256 === upload.sha256,
  };
  record.submissionId = submission.id;
  return send(response, record, 200, { headers: { ETag: `"${upload.sha256.slice(0, 32)}"` } });
}
