import { useEffect, useRef, useState } from 'react';
import { Button } from '../../shared/ui';

const upToDateMs = 3000;

// No update source is consulted: the caption reads "Up to date" for 3 s
// counted from the press that changed it; presses meanwhile do not extend it.
export function UpdatesButton({ hintId }: { hintId: string }) {
  const [upToDate, setUpToDate] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const check = () => {
    if (timer.current !== null) return;
    setUpToDate(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setUpToDate(false);
    }, upToDateMs);
  };
  return (
    <Button size="small" aria-describedby={hintId} onClick={check}>
      {upToDate ? 'Up to date' : 'Check for Updates'}
    </Button>
  );
}
