import { useEffect, useState } from 'react';
import { useBridge, type SubmissionPhase } from '../../shared/bridge';

// What the progress card shows of the core's progress events for one file.
export interface UploadProgress {
  phase: SubmissionPhase;
  bytesDone: number;
  bytesTotal: number;
  // Bytes per second since the upload began; null until it can be told.
  rate: number | null;
  secondsLeft: number | null;
  // How long the upload has sent nothing, once that is `stallSeconds` or
  // more; null while bytes keep coming. A rate and a time left measured
  // before then would only mislead.
  stalledSeconds: number | null;
}

// No byte sent for this long counts as a stalled upload.
export const stallSeconds = 5;

// Follows the progress events of the submission of `filePath` while
// `active`, starting afresh for each `attempt`. Null until the first event.
export function useUploadProgress(filePath: string | null, active: boolean, attempt: number): UploadProgress | null {
  const bridge = useBridge();
  const [progress, setProgress] = useState<UploadProgress | null>(null);

  useEffect(() => {
    setProgress(null);
    if (!active || filePath === null) return undefined;
    // Where the upload phase began, for the rate, and when a byte was last
    // counted, for a stall.
    let uploadStart: { at: number; bytes: number } | null = null;
    let lastAdvance = { at: Date.now(), bytes: -1 };
    const watch = setInterval(() => {
      const quiet = Math.floor((Date.now() - lastAdvance.at) / 1000);
      setProgress((current) => {
        if (current === null || current.phase !== 'uploading' || current.bytesDone >= current.bytesTotal) return current;
        const stalledSeconds = quiet >= stallSeconds ? quiet : null;
        return current.stalledSeconds === stalledSeconds ? current : { ...current, stalledSeconds };
      });
    }, 1000);
    const unsubscribe = bridge.onProgress((event) => {
      if (event.kind !== 'submission' || event.file_path !== filePath) return;
      let rate: number | null = null;
      let secondsLeft: number | null = null;
      if (event.bytes_done !== lastAdvance.bytes) lastAdvance = { at: Date.now(), bytes: event.bytes_done };
      if (event.phase === 'uploading') {
        const now = Date.now();
        if (uploadStart === null) uploadStart = { at: now, bytes: event.bytes_done };
        const seconds = (now - uploadStart.at) / 1000;
        if (seconds > 0 && event.bytes_done > uploadStart.bytes) {
          rate = (event.bytes_done - uploadStart.bytes) / seconds;
          secondsLeft = Math.ceil((event.bytes_total - event.bytes_done) / rate);
        }
      }
      setProgress({
        phase: event.phase,
        bytesDone: event.bytes_done,
        bytesTotal: event.bytes_total,
        rate,
        secondsLeft,
        stalledSeconds: null,
      });
    });
    return () => {
      clearInterval(watch);
      unsubscribe();
    };
  }, [bridge, filePath, active, attempt]);

  return progress;
}

// 25.3 MB/s with decimal units, as transfer rates are usually given.
export function formatRate(bytesPerSecond: number): string {
  const units = ['B/s', 'kB/s', 'MB/s', 'GB/s'];
  let value = bytesPerSecond;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${unit === 0 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

// A file's size with decimal units, as file managers on the Mac give it:
// 812 bytes, 25.3 MB.
export function formatSize(bytes: number): string {
  if (bytes < 1000) return `${bytes} bytes`;
  const units = ['kB', 'MB', 'GB', 'TB'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

// Whole percent, never 100 before the last byte.
export function percentOf(done: number, total: number): number {
  if (total <= 0) return 0;
  if (done >= total) return 100;
  return Math.min(99, Math.floor((done / total) * 100));
}
