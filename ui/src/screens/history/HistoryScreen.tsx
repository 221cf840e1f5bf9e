import { useSubmissionTracking } from '../../shared/stores';
import { EmptyHistory } from './EmptyHistory';
import { HistoryBrowser } from './HistoryBrowser';
import { useHistoryLoad } from './useHistoryLoad';

// The account's submissions, newest first, with each one's developer log.
// The screen loads the history itself, so the shared layer does not.
export function HistoryScreen() {
  const tracking = useSubmissionTracking({ refreshOnMount: false });
  useHistoryLoad(tracking.refreshHistory);
  if (tracking.submissions.length === 0) return <EmptyHistory />;
  return <HistoryBrowser tracking={tracking} />;
}
