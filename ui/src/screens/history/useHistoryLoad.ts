import { useEffect } from 'react';
import { errorText, useBridge } from '../../shared/bridge';
import { refreshEventName } from '../../shared/events';
import { useAppStores } from '../../shared/stores';

// Loads the history once when the screen is shown and again on each
// refresh event (⌘R) until it is left. A failure keeps the list as it was.
export function useHistoryLoad(): void {
  const bridge = useBridge();
  const stores = useAppStores();
  useEffect(() => {
    const load = () => {
      bridge.invoke('get_history').then(
        (submissions) => stores.submissions.getState().setSubmissions(submissions),
        (error: unknown) => console.error('Failed to load history:', errorText(error)),
      );
    };
    load();
    window.addEventListener(refreshEventName, load);
    return () => window.removeEventListener(refreshEventName, load);
  }, [bridge, stores]);
}
