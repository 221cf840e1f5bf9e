import './StatusBadge.css';
import type { SubmissionStatus } from '../../shared/bridge';

function badgeLook(status: SubmissionStatus): { text: string; modifier: string } {
  switch (status) {
    case 'Accepted':
      return { text: 'Accepted', modifier: 'accepted' };
    case 'Invalid':
      return { text: 'Invalid', modifier: 'invalid' };
    case 'Rejected':
      // A final, failed verdict like Invalid, named as the service names it.
      return { text: 'Rejected', modifier: 'invalid' };
    case 'InProgress':
      return { text: 'In Progress', modifier: 'in-progress' };
    default:
      // A status the page does not know is shown as it comes.
      return { text: status, modifier: 'other' };
  }
}

export function StatusBadge({ status }: { status: SubmissionStatus }) {
  const { text, modifier } = badgeLook(status);
  return (
    <span className={`status-badge status-badge--${modifier}`}>
      <span className="status-badge__dot" aria-hidden="true" />
      {text}
    </span>
  );
}
