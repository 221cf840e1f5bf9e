import './HistoryBrowser.css';
import { useMemo, useState } from 'react';
import { useSettings, type SubmissionTracking } from '../../shared/stores';
import { effectiveStatus } from '../../shared/submissions';
import { filterByName, searchableByName, sortNewestFirst } from './submissionList';
import { SubmissionDetail } from './SubmissionDetail';
import { SubmissionList } from './SubmissionList';
import { useAutoRefresh } from './useAutoRefresh';
import { useSelectedLog } from './useSelectedLog';

// The list pane and the detail pane, shown while there are submissions.
export function HistoryBrowser({ tracking }: { tracking: SubmissionTracking }) {
  const { submissions, activeSubmissionId, pollStatus, outputPaths, refreshHistory } = tracking;
  const [filter, setFilter] = useState('');
  const [refreshing, setRefreshing] = useState(false);
  const autoRefresh = useSettings((state) => state.autoRefreshHistory);
  useAutoRefresh(autoRefresh, refreshHistory);
  const selectedLog = useSelectedLog(activeSubmissionId, tracking.fetchLog);

  // Live statuses change often; only the list and the filter re-sort.
  const sorted = useMemo(() => searchableByName(sortNewestFirst(submissions)), [submissions]);
  const rows = useMemo(() => filterByName(sorted, filter), [sorted, filter]);

  const selected = submissions.find((submission) => submission.id === activeSubmissionId);
  const outputPath =
    selected && Object.hasOwn(outputPaths, selected.id) ? outputPaths[selected.id] : undefined;

  const refresh = () => {
    setRefreshing(true);
    const done = () => setRefreshing(false);
    refreshHistory().then(done, done);
  };

  return (
    <div className="history-browser">
      <SubmissionList
        rows={rows}
        pollStatus={pollStatus}
        selectedId={activeSubmissionId}
        onSelect={tracking.setActiveSubmission}
        filter={filter}
        onFilterChange={setFilter}
        refreshing={refreshing}
        onRefresh={refresh}
      />
      <SubmissionDetail
        submission={selected}
        status={selected && effectiveStatus(selected, pollStatus)}
        outputPath={outputPath}
        selectedLog={selectedLog}
      />
    </div>
  );
}
