import { useEffect, useRef } from 'react';
import { refreshEventName } from '../../shared/events';

// Loads the history once when the screen is shown and again on each
// refresh event (⌘R) until it is left, through the shared layer's one
// loader. A failure keeps the list as it was.
export function useHistoryLoad(refreshHistory: () => Promise<void>): void {
  const refreshRef = useRef(refreshHistory);
  refreshRef.current = refreshHistory;
  useEffect(() => {
    const load = () => void refreshRef.current();
    load();
    window.addEventListener(refreshEventName, load);
    return () => window.removeEventListener(refreshEventName, load);
  }, []);
}
