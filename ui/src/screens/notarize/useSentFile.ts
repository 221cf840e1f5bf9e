import { useCallback, useEffect, useRef } from 'react';
import { errorText, type SentFile } from '../../shared/bridge';

// The file a browser drop sent to the program, for as long as the screen
// works with it: it is discarded once the screen moves on to another file,
// the submission ends (the file is not needed any more) or the screen goes.
export function useSentFile(currentPath: string | null, finished: boolean) {
  const sent = useRef<SentFile | null>(null);
  const discard = useCallback(() => {
    const file = sent.current;
    sent.current = null;
    file?.discard().catch((reason: unknown) => console.error('Failed to discard a sent file:', errorText(reason)));
  }, []);

  useEffect(() => {
    if (sent.current !== null && (sent.current.path !== currentPath || finished)) discard();
  }, [currentPath, finished, discard]);
  useEffect(() => discard, [discard]);

  const keep = useCallback(
    (file: SentFile) => {
      discard();
      sent.current = file;
    },
    [discard],
  );
  return keep;
}
