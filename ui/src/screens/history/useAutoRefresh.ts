import { useEffect, useRef } from 'react';

const periodMs = 60_000;

// While enabled: reload every 60 s while the document is visible, and each
// time it becomes visible again. Disabling stops both at once; enabling
// again starts a fresh period.
export function useAutoRefresh(enabled: boolean, refresh: () => Promise<void>): void {
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  useEffect(() => {
    if (!enabled) return;
    const refreshIfVisible = () => {
      if (document.visibilityState === 'visible') void refreshRef.current();
    };
    const timer = window.setInterval(refreshIfVisible, periodMs);
    document.addEventListener('visibilitychange', refreshIfVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', refreshIfVisible);
    };
  }, [enabled]);
}
