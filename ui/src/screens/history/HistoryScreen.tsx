import { useKeyNeeded, useSubmissionState, useSubmissionTracking } from '../../shared/stores';
import { EmptyHistory } from './EmptyHistory';
import { HistoryBrowser } from './HistoryBrowser';
import { useHistoryLoad } from './useHistoryLoad';

// The account's submissions, newest first, with each one's developer log.
// The screen loads the history itself, so the shared layer does not.
export function HistoryScreen() {
  const tracking = useSubmissionTracking({ refreshOnMount: false });
  useHistoryLoad(tracking.refreshHistory);
  const historyFailed = useSubmissionState((state) => state.historyError !== null);
  const keyNeeded = useKeyNeeded();
  // Without an active key the history cannot load; saying so beats "No
  // submissions yet".
  if (tracking.submissions.length === 0) return <EmptyHistory keyNeeded={historyFailed && keyNeeded} />;
  return <HistoryBrowser tracking={tracking} />;
}
