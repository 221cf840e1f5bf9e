// The notary service and the App Store Connect API probe: what each route
// answers once the request has passed (or failed) its checks.

import { randomUUID } from 'node:crypto';

import { memberNames, sameNames } from './json-members.mjs';
import { notaryError, send, sendJson, sendS3Error } from './http-util.mjs';
import { notAuthorizedBody } from './token.mjs';

export const BEARER_ROUTES = new Set(['createSubmission', 'listSubmissions', 'getSubmission', 'getSubmissionLogs', 'apps']);

function notFound(response, record, id) {
  record.reason = `no submission ${id}`;
  sendJson(
    response,
    record,
    404,
    notaryError(404, 'NOT_FOUND', 'The specified resource does not exist', `There is no resource of type 'submissions' with id '${id}'`),
  );
}

function invalidParameter(response, record, reason) {
  record.reason = reason;
  sendJson(response, record, 400, notaryError(400, 'PARAMETER_ERROR.INVALID', 'A parameter has an invalid value', reason));
}

// Checks the create body for exactly {"sha256": <64 lowercase hex>,
// "submissionName": <text>}, in that order. Answers a reason or null.
function createBodyProblem(contentType, text) {
  if (contentType !== 'application/json') return `Content-Type is ${JSON.stringify(contentType)}, not "application/json"`;
  let parsed;
  try {
    parsed = memberNames(text ?? '');
  } catch (error) {
    return `body is not a JSON object: ${error.message}`;
  }
  if (!sameNames(parsed.names, ['sha256', 'submissionName'])) {
    return `body members are ${JSON.stringify(parsed.names)}, not sha256, submissionName`;
  }
  const { sha256, submissionName } = parsed.value;
  if (typeof sha256 !== 'string' || !/^[0-9a-f]{64}$/.test(sha256)) return 'sha256 is not 64 lowercase hexadecimal digits';
  if (typeof submissionName !== 'string' || submissionName === '') return 'submissionName is not a non-empty string';
  return null;
}

function submissionResource(state, submission, status) {
  return {
    id: submission.id,
    type: 'submissions',
    attributes: { status, name: submission.name, createdDate: submission.createdDate },
  };
}

const handlers = {
  createSubmission({ request, response, record, state }) {
    const problem = createBodyProblem(request.headers['content-type'], record.body);
    if (problem) return invalidParameter(response, record, problem);
    const { sha256, submissionName } = JSON.parse(record.body);
    const submission = state.addSubmission({ name: submissionName, sha256 });
    record.submissionId = submission.id;
    return sendJson(response, record, 200, {
      data: {
        id: submission.id,
        type: 'submissionsPostResponse',
        attributes: {
          awsAccessKeyId: submission.credentials.awsAccessKeyId,
          awsSecretAccessKey: submission.credentials.awsSecretAccessKey,
          awsSessionToken: submission.credentials.awsSessionToken,
          bucket: submission.bucket,
          object: submission.objectKey,
        },
      },
      meta: {},
    });
  },

  listSubmissions({ response, record, state }) {
    const data = state.history().map((submission) => submissionResource(state, submission, state.reportedStatus(submission)));
    return sendJson(response, record, 200, { data, meta: {} });
  },

  getSubmission({ response, record, state, params }) {
    const submission = state.submissions.get(params.id);
    if (!submission) return notFound(response, record, params.id);
    record.submissionId = submission.id;
    return sendJson(response, record, 200, { data: submissionResource(state, submission, state.readStatus(submission)), meta: {} });
  },

  getSubmissionLogs({ response, record, state, params }) {
    const submission = state.submissions.get(params.id);
    if (!submission) return notFound(response, record, params.id);
    record.submissionId = submission.id;
    return sendJson(response, record, 200, {
      data: { id: submission.id, type: 'submissionsLog', attributes: { developerLogUrl: state.developerLogUrl(submission) } },
      meta: {},
    });
  },

  // The pre-authorised link: like a presigned storage URL, it refuses a
  // second authorisation in a header.
  developerLog({ request, response, record, state, params, query }) {
    if (request.headers.authorization !== undefined) {
      record.reason = 'the developer log request carried an Authorization header';
      return sendS3Error(
        response,
        record,
        400,
        'InvalidArgument',
        'Only one auth mechanism allowed; only the X-Amz-Algorithm query parameter, Signature query string parameter or the Authorization header should be specified',
        { ArgumentName: 'Authorization', ArgumentValue: request.headers.authorization },
      );
    }
    const submission = state.submissions.get(params.id);
    if (!submission) {
      record.reason = `no submission ${params.id}`;
      return sendS3Error(response, record, 404, 'NoSuchKey', 'The specified key does not exist.', { Key: `${params.id}.json` });
    }
    record.submissionId = submission.id;
    if (query.get('token') !== submission.logToken) {
      record.reason = 'wrong or missing link token';
      return sendS3Error(response, record, 403, 'AccessDenied', 'Access Denied');
    }
    return send(response, record, 200, { contentType: 'application/json', body: state.developerLog(submission).text });
  },

  apps({ response, record }) {
    return sendJson(response, record, 200, {
      data: [
        {
          type: 'apps',
          id: '1234567890',
          attributes: { name: 'Stand-in App', bundleId: 'com.example.standin', sku: 'STANDIN', primaryLocale: 'en-US' },
          links: { self: 'https://localhost/v1/apps/1234567890' },
        },
      ],
      links: { self: 'https://localhost/v1/apps?limit=1' },
      meta: { paging: { total: 1, limit: 1 } },
    });
  },

  unknown({ response, record }) {
    record.reason = 'no such route';
    return sendJson(
      response,
      record,
      404,
      notaryError(404, 'NOT_FOUND', 'The specified resource does not exist', 'The path provided does not match a defined resource type.'),
    );
  },
};

export function answerNotary(context) {
  const { route, response, record } = context;
  if (BEARER_ROUTES.has(route) && !record.auth.ok) {
    record.reason = record.auth.reason;
    return sendJson(response, record, 401, notAuthorizedBody(randomUUID()));
  }
  return handlers[route](context);
}
