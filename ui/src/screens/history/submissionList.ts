import type { SubmissionSummary } from '../../shared/bridge';

// Newest first by created_date. The sort is stable, so equal dates keep the
// history's order; dates that do not parse go last, also in history order.
export function sortNewestFirst(submissions: readonly SubmissionSummary[]): SubmissionSummary[] {
  return submissions
    .map((submission) => ({ submission, time: Date.parse(submission.created_date) }))
    .sort((a, b) => {
      const aMissing = Number.isNaN(a.time);
      const bMissing = Number.isNaN(b.time);
      if (aMissing || bMissing) return Number(aMissing) - Number(bMissing);
      return b.time - a.time;
    })
    .map((entry) => entry.submission);
}

// The names in lower case, worked out once per list rather than at every
// keystroke of the filter.
export interface SearchableSubmissions {
  submissions: SubmissionSummary[];
  lowerCaseNames: string[];
}

export function searchableByName(submissions: SubmissionSummary[]): SearchableSubmissions {
  return { submissions, lowerCaseNames: submissions.map((submission) => submission.name.toLowerCase()) };
}

// The submissions whose name holds the filter text, ignoring case; an empty
// filter keeps them all. Identifiers are never matched.
export function filterByName(list: SearchableSubmissions, filter: string): SubmissionSummary[] {
  if (filter === '') return list.submissions;
  const needle = filter.toLowerCase();
  return list.submissions.filter((_, index) => list.lowerCaseNames[index]!.includes(needle));
}
