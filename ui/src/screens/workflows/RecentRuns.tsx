import './RecentRuns.css';
import { useState } from 'react';
import type { WorkflowResult } from '../../shared/bridge';
import { formatDuration, workflowRunName } from '../../shared/workflows';

export interface RecentRunsProps {
  // Newest first.
  runs: WorkflowResult[];
}

export function RecentRuns({ runs }: RecentRunsProps) {
  const [open, setOpen] = useState(false);
  return (
    <section className="recent-runs">
      <button type="button" className="recent-runs__toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={`recent-runs__arrow${open ? ' recent-runs__arrow--open' : ''}`} aria-hidden="true">
          ▶
        </span>
        <span>Recent Runs ({runs.length})</span>
      </button>
      {open && (
        <ul className="recent-runs__list" aria-label="Recent Runs">
          {runs.map((run, index) => (
            <li key={runs.length - index} className="recent-runs__run">
              <span className="recent-runs__name">{workflowRunName(run.preset)}</span>
              <span className={`recent-runs__badge recent-runs__badge--${run.success ? 'success' : 'failed'}`}>
                {run.success ? 'Success' : 'Failed'}
              </span>
              <span className="recent-runs__duration">{formatDuration(run.total_duration_ms)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
