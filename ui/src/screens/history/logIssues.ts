import type { LogIssue, NotarizationLog } from '../../shared/bridge';

export interface IssueGroup {
  // Lower-cased: "Error" and "error" are one group.
  severity: string;
  issues: LogIssue[];
}

const knownOrder = ['error', 'warning', 'info'];

// One group per severity: error, warning, info, then any other severity in
// the order it first appears. Issues keep their order within a group.
export function groupIssues(issues: readonly LogIssue[]): IssueGroup[] {
  const bySeverity = new Map<string, LogIssue[]>();
  for (const issue of issues) {
    const severity = issue.severity.toLowerCase();
    const group = bySeverity.get(severity);
    if (group) group.push(issue);
    else bySeverity.set(severity, [issue]);
  }
  const rank = (severity: string) => {
    const index = knownOrder.indexOf(severity);
    return index === -1 ? knownOrder.length : index;
  };
  // Map iteration follows first appearance and the sort is stable, so the
  // other severities stay in that order behind the known ones.
  return [...bySeverity]
    .map(([severity, grouped]) => ({ severity, issues: grouped }))
    .sort((a, b) => rank(a.severity) - rank(b.severity));
}

export type SeverityLook = 'error' | 'warning' | 'info' | 'other';

export function severityLook(severity: string): SeverityLook {
  return severity === 'error' || severity === 'warning' || severity === 'info' ? severity : 'other';
}

export const severityMarks: Record<SeverityLook, string> = {
  error: '✖',
  warning: '⚠',
  info: 'ℹ',
  other: '•',
};

// Two problems common enough to name the fix; the first phrase found in the
// message (exact, case-sensitive) wins.
const fixHints: [phrase: string, hint: string][] = [
  ['The signature of the binary is invalid', 'Ensure your app is signed with a Developer ID certificate.'],
  [
    'The executable does not have the hardened runtime enabled',
    'Enable Hardened Runtime in Xcode → Signing & Capabilities.',
  ],
];

export function fixHint(message: string): string | undefined {
  return fixHints.find(([phrase]) => message.includes(phrase))?.[1];
}

// The text both the copy button and the raw section show: the log exactly as
// the notary service sent it, which the core passes along; a core that does
// not (an older one) gets the parsed log, indented.
export function rawLogText(log: NotarizationLog): string {
  if (typeof log.raw_text === 'string') return log.raw_text;
  return JSON.stringify(log, null, 2);
}
