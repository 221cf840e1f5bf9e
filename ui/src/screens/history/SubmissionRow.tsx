import './SubmissionRow.css';
import { memo } from 'react';
import type { SubmissionStatus, SubmissionSummary } from '../../shared/bridge';
import { relativeAge } from './relativeAge';
import { StatusBadge } from './StatusBadge';

export interface SubmissionRowProps {
  submission: SubmissionSummary;
  status: SubmissionStatus;
  selected: boolean;
  onSelect(id: string): void;
  // Where the virtualised list places the row, from the top of the list.
  offset: number;
}

// Rows that stay in view while the filter is typed are not drawn again.
export const SubmissionRow = memo(function SubmissionRow({
  submission,
  status,
  selected,
  onSelect,
  offset,
}: SubmissionRowProps) {
  return (
    <button
      type="button"
      className={selected ? 'submission-row submission-row--selected' : 'submission-row'}
      aria-pressed={selected}
      style={{ transform: `translateY(${offset}px)` }}
      onClick={() => onSelect(submission.id)}
    >
      <span className="submission-row__line">
        <span className="submission-row__name">{submission.name}</span>
        <StatusBadge status={status} />
      </span>
      <span className="submission-row__line submission-row__line--quiet">
        <span title={submission.created_date}>{relativeAge(submission.created_date, Date.now())}</span>
        <span className="submission-row__id">{submission.id.slice(-8)}</span>
      </span>
    </button>
  );
});
