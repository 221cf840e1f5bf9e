// Developer log documents shaped like the notary's: the members the client
// reads (status, statusSummary, statusCode, issues) among those it ignores.

import { createHash } from 'node:crypto';

const ISSUE_DOCS = 'https://developer.apple.com/documentation/security/resolving-common-notarization-issues';

function cdhash(seed) {
  return createHash('sha1').update(seed).digest('hex');
}

function bundleName(archiveName) {
  return archiveName.replace(/\.(zip|dmg|pkg)$/i, '').replace(/\.app$/i, '') + '.app';
}

const VERDICTS = {
  Accepted: { statusSummary: 'Ready for distribution', statusCode: 0 },
  Invalid: { statusSummary: 'Archive contains critical validation errors', statusCode: 4000 },
};

export function developerLogDocument(submission, status) {
  const verdict = VERDICTS[status] ?? { statusSummary: 'Processing', statusCode: 0 };
  const executable = `${submission.name}/${bundleName(submission.name)}/Contents/MacOS/${bundleName(submission.name).slice(0, -4)}`;
  const document = {
    logFormatVersion: 1,
    jobId: submission.id,
    status,
    statusSummary: verdict.statusSummary,
    statusCode: verdict.statusCode,
    archiveFilename: submission.name,
    uploadDate: submission.createdDate,
    sha256: submission.sha256,
    ticketContents: null,
    issues: null,
  };
  if (status === 'Accepted') {
    document.ticketContents = ['arm64', 'x86_64'].map((arch) => ({
      path: executable,
      digestAlgorithm: 'SHA-256',
      cdhash: cdhash(`${submission.id}/${arch}`),
      arch,
    }));
  } else if (status === 'Invalid') {
    document.issues = [
      {
        severity: 'error',
        code: null,
        path: executable,
        message: 'The signature of the binary is invalid.',
        docUrl: `${ISSUE_DOCS}#The-signature-of-the-binary-is-invalid`,
        architecture: 'x86_64',
      },
      {
        severity: 'error',
        code: null,
        path: executable,
        message: 'The executable does not have the hardened runtime enabled.',
        docUrl: `${ISSUE_DOCS}#Enable-hardened-runtime`,
        architecture: 'arm64',
      },
      {
        severity: 'warning',
        code: null,
        path: null,
        message: 'The archive contains a file with an unrecognised extension.',
        docUrl: null,
        architecture: null,
      },
    ];
  }
  return document;
}
