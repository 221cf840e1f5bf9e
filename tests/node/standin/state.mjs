// Everything the stand-in remembers between requests: registered API keys,
// submissions with their scripted status sequences, scripted responses and
// faults waiting for their route, and the log of requests received.

import { randomBytes, randomUUID } from 'node:crypto';

import { developerLogDocument } from './developer-log.mjs';

export const ROUTES = [
  'createSubmission',
  'listSubmissions',
  'getSubmission',
  'getSubmissionLogs',
  'developerLog',
  'apps',
  'upload',
  'createMultipartUpload',
  'uploadPart',
  'completeMultipartUpload',
  'abortMultipartUpload',
  'ticketLookup',
  'unknown',
];

function initialDefaults() {
  return {
    statusScript: ['In Progress', 'Accepted'],
    bucket: 'standin-notary-uploads',
    // A blank in the key makes every upload exercise the path encoding.
    objectKeyTemplate: 'prefix/My App-{id}.zip',
    log: null,
    logText: null,
  };
}

function randomText(alphabet, length) {
  const bytes = randomBytes(length);
  return Array.from(bytes, (byte) => alphabet[byte % alphabet.length]).join('');
}

function temporaryCredentials() {
  const upper = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  return {
    awsAccessKeyId: `ASIA${randomText(upper, 16)}`,
    awsSecretAccessKey: randomBytes(30).toString('base64'),
    // Session tokens are long and carry "+", "/" and "=", which must reach
    // the header and the signature unaltered.
    awsSessionToken: `IQoJb3JpZ2luX2Vj${randomBytes(300).toString('base64')}`,
  };
}

function checkedStatusScript(script) {
  if (!Array.isArray(script) || script.length === 0 || !script.every((status) => typeof status === 'string')) {
    throw new Error('statusScript must be a non-empty array of strings');
  }
  return [...script];
}

export class StandinState {
  constructor(origin) {
    this.origin = origin;
    this.reset();
  }

  reset() {
    this.keys = new Map();
    this.defaults = initialDefaults();
    this.submissions = new Map();
    // recordName -> {ticket} or {reason, serverErrorCode}, for the ticket service.
    this.tickets = new Map();
    this.scripts = new Map();
    this.requests = [];
    this.nextSequence = 1;
    // Multipart uploads by upload id: the submission, open/completed/aborted, the parts received.
    this.multipartUploads = new Map();
  }

  setDefaults(changes) {
    const next = { ...this.defaults };
    for (const [name, value] of Object.entries(changes)) {
      if (!(name in next)) throw new Error(`unknown default ${name}`);
      next[name] = name === 'statusScript' ? checkedStatusScript(value) : value;
    }
    this.defaults = next;
    return this.defaults;
  }

  addSubmission({ id = randomUUID(), name, sha256 = null, createdDate = new Date().toISOString(), statusScript, log, logText }) {
    if (typeof name !== 'string') throw new Error('name must be a string');
    if (this.submissions.has(id)) throw new Error(`submission ${id} exists already`);
    const submission = {
      id,
      name,
      sha256,
      createdDate,
      statusScript: checkedStatusScript(statusScript ?? this.defaults.statusScript),
      statusReads: 0,
      bucket: this.defaults.bucket,
      objectKey: this.defaults.objectKeyTemplate.replaceAll('{id}', id),
      credentials: temporaryCredentials(),
      logToken: randomBytes(16).toString('hex'),
      log: log ?? this.defaults.log,
      logText: logText ?? this.defaults.logText,
      upload: null,
      order: this.submissions.size,
    };
    this.submissions.set(id, submission);
    return submission;
  }

  updateSubmission(id, changes) {
    const submission = this.submissions.get(id);
    if (!submission) return null;
    for (const [name, value] of Object.entries(changes)) {
      if (name === 'statusScript') {
        submission.statusScript = checkedStatusScript(value);
        submission.statusReads = 0;
      } else if (name === 'log' || name === 'logText' || name === 'name' || name === 'createdDate') {
        submission[name] = value;
      } else {
        throw new Error(`cannot change ${name}`);
      }
    }
    return submission;
  }

  // The status a GET of the submission answers now; each read moves one step
  // along the script and the last step repeats.
  readStatus(submission) {
    const status = this.currentStatus(submission, submission.statusReads);
    submission.statusReads += 1;
    return status;
  }

  // The status last reported (the first step before any read), as the
  // history and the developer log show it.
  reportedStatus(submission) {
    return this.currentStatus(submission, Math.max(submission.statusReads - 1, 0));
  }

  currentStatus(submission, step) {
    return submission.statusScript[Math.min(step, submission.statusScript.length - 1)];
  }

  // Newest first; submissions created in the same millisecond keep the
  // newest-added one first.
  history() {
    return [...this.submissions.values()].sort(
      (a, b) => Date.parse(b.createdDate) - Date.parse(a.createdDate) || b.order - a.order,
    );
  }

  findByAccessKey(accessKeyId) {
    for (const submission of this.submissions.values()) {
      if (submission.credentials.awsAccessKeyId === accessKeyId) return submission;
    }
    return null;
  }

  developerLogUrl(submission) {
    return `${this.origin}/developer-logs/${encodeURIComponent(submission.id)}.json?token=${submission.logToken}`;
  }

  developerLog(submission) {
    if (submission.logText !== null && submission.logText !== undefined) return { text: submission.logText };
    const document = submission.log ?? developerLogDocument(submission, this.reportedStatus(submission));
    return { text: JSON.stringify(document) };
  }

  view(submission) {
    const { order, ...visible } = submission;
    const multipartUploads = [...this.multipartUploads.values()]
      .filter((upload) => upload.submissionId === submission.id)
      .map(({ id, state, parts }) => ({
        id,
        state,
        parts: [...parts.values()].sort((a, b) => a.partNumber - b.partNumber).map(({ partNumber, bytes, sha256 }) => ({ partNumber, bytes, sha256 })),
      }));
    return { ...visible, status: this.reportedStatus(submission), developerLogUrl: this.developerLogUrl(submission), multipartUploads };
  }

  addScript(entry) {
    if (!ROUTES.includes(entry.route)) throw new Error(`unknown route ${entry.route}; routes are ${ROUTES.join(', ')}`);
    if (entry.fault !== undefined && !['reset', 'close', 'stall'].includes(entry.fault)) {
      throw new Error(`unknown fault ${entry.fault}; faults are reset, close, stall`);
    }
    const times = entry.times ?? 1;
    if (!Number.isInteger(times) || times < 1) throw new Error('times must be a positive whole number');
    const queue = this.scripts.get(entry.route) ?? [];
    queue.push({ ...entry, remaining: times });
    this.scripts.set(entry.route, queue);
    return queue.length;
  }

  // The first entry waiting for the route; an entry that names a
  // `partNumber` waits for an UploadPart of that part only.
  takeScript(route, partNumber = null) {
    const queue = this.scripts.get(route);
    if (!queue || queue.length === 0) return null;
    const index = queue.findIndex((entry) => entry.partNumber === undefined || entry.partNumber === partNumber);
    if (index < 0) return null;
    const entry = queue[index];
    entry.remaining -= 1;
    if (entry.remaining === 0) queue.splice(index, 1);
    return entry;
  }

  record(fields) {
    const record = {
      sequence: this.nextSequence,
      receivedAt: new Date().toISOString(),
      ...fields,
      status: null,
      fault: null,
      auth: null,
      body: null,
      upload: null,
      submissionId: null,
      reason: null,
      script: null,
    };
    this.nextSequence += 1;
    this.requests.push(record);
    return record;
  }
}
