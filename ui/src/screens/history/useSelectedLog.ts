import { useEffect, useRef, useState } from 'react';
import type { NotarizationLog } from '../../shared/bridge';

export interface SelectedLog {
  log: NotarizationLog | null;
  loading: boolean;
}

// The developer log of the selected submission, fetched each time the
// selection changes and once when the caller is first shown with one. An
// answer for a selection that is no longer current, or that arrives after
// the caller is gone, is dropped; a failed fetch shows no log.
export function useSelectedLog(
  selectedId: string | null,
  fetchLog: (id: string) => Promise<NotarizationLog>,
): SelectedLog {
  const [state, setState] = useState<SelectedLog>({ log: null, loading: false });
  // The latest fetchLog without refetching whenever its identity changes.
  const fetchRef = useRef(fetchLog);
  fetchRef.current = fetchLog;

  useEffect(() => {
    if (selectedId === null) {
      setState({ log: null, loading: false });
      return;
    }
    let current = true;
    setState({ log: null, loading: true });
    fetchRef.current(selectedId).then(
      (log) => {
        if (current) setState({ log, loading: false });
      },
      () => {
        if (current) setState({ log: null, loading: false });
      },
    );
    return () => {
      current = false;
    };
  }, [selectedId]);

  return state;
}
