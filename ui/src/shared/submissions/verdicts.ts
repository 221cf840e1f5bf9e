import type { SubmissionStatus } from '../bridge';

// The notary's final verdicts. "Rejected" is as final as "Invalid": a
// rejected submission will not change any more, so it is not followed
// further. Any other word means the submission is still in progress.
const finalStatuses: ReadonlySet<string> = new Set(['Accepted', 'Invalid', 'Rejected']);

export function isFinalStatus(status: SubmissionStatus): boolean {
  return finalStatuses.has(status);
}
