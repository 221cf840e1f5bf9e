import './SubmissionList.css';
import { useVirtualizer } from '@tanstack/react-virtual';
import { RefreshCw } from 'lucide-react';
import { useRef } from 'react';
import type { SubmissionStatus, SubmissionSummary } from '../../shared/bridge';
import { effectiveStatus } from '../../shared/submissions';
import { Button, formControlClassName } from '../../shared/ui';
import { SubmissionRow } from './SubmissionRow';

// Every row is this high; the scroll extent is reckoned from it.
const rowHeight = 56;

export interface SubmissionListProps {
  // Already sorted and filtered.
  rows: SubmissionSummary[];
  pollStatus: Record<string, SubmissionStatus>;
  selectedId: string | null;
  onSelect(id: string): void;
  filter: string;
  onFilterChange(filter: string): void;
  refreshing: boolean;
  onRefresh(): void;
}

// The list pane: filter and refresh on top, then only the rows in view and
// five on either side, so a long history costs no more than a short one.
export function SubmissionList(props: SubmissionListProps) {
  const { rows, pollStatus, selectedId, onSelect, filter, onFilterChange, refreshing, onRefresh } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: 5,
  });
  return (
    <div className="submission-list">
      <div className="submission-list__bar">
        <input
          type="text"
          className={`${formControlClassName} submission-list__filter`}
          placeholder="Filter submissions..."
          aria-label="Filter submissions"
          value={filter}
          onChange={(event) => onFilterChange(event.target.value)}
        />
        <Button
          className="submission-list__refresh"
          title="Refresh history"
          aria-label="Refresh history"
          disabled={refreshing}
          onClick={onRefresh}
        >
          <RefreshCw
            size={16}
            strokeWidth={1.5}
            aria-hidden="true"
            className={refreshing ? 'submission-list__icon submission-list__icon--turning' : 'submission-list__icon'}
          />
        </Button>
      </div>
      <div ref={scrollRef} className="submission-list__scroll">
        <div className="submission-list__extent" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const submission = rows[item.index]!;
            return (
              <SubmissionRow
                key={submission.id}
                submission={submission}
                status={effectiveStatus(submission, pollStatus)}
                selected={submission.id === selectedId}
                onSelect={onSelect}
                offset={item.start}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
