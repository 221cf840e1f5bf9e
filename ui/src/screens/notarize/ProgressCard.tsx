import './ProgressCard.css';
import { useId } from 'react';
import { formatElapsed } from './notarizeFiles';
import { ProgressBar } from './ProgressBar';
import { formatRate, formatSize, percentOf, type UploadProgress } from './useUploadProgress';

export interface ProgressCardProps {
  // The file's name, shown with its size once the core has counted it.
  name: string;
  // The upload has answered with an identifier; the notary is working.
  waiting: boolean;
  elapsedSeconds: number;
  // The core's latest progress event for this submission, when one came.
  progress?: UploadProgress | null;
}

const phaseLabels = { archiving: 'Archiving', hashing: 'Hashing', uploading: 'Uploading' } as const;

export function ProgressCard({ name, waiting, elapsedSeconds, progress = null }: ProgressCardProps) {
  const lineId = useId();
  const shown = waiting ? null : progress;
  const determinate = shown !== null && shown.phase === 'uploading' && shown.bytesTotal > 0;
  const percent = determinate ? percentOf(shown.bytesDone, shown.bytesTotal) : 0;
  const stalled = determinate ? shown.stalledSeconds : null;
  const size = progress !== null && progress.bytesTotal > 0 ? progress.bytesTotal : null;
  return (
    <section className="notarize-card progress-card" aria-labelledby={lineId}>
      <span id={lineId} className="progress-card__line">
        {waiting ? 'Waiting for Apple...' : stalled !== null ? 'Upload stalled' : 'Uploading...'}
      </span>
      <span className="progress-card__file">
        {name}
        {size !== null && ` · ${formatSize(size)}`}
      </span>
      <ProgressBar labelledBy={lineId} percent={determinate ? percent : null} />
      {shown !== null && !determinate && <span className="progress-card__phase">{phaseLabels[shown.phase]}...</span>}
      {determinate && (
        <span className="progress-card__figures">
          <span>{percent}%</span>
          {stalled !== null ? (
            <span className="progress-card__stalled" role="status">
              No data sent for {formatElapsed(stalled)}
            </span>
          ) : (
            <>
              {shown.rate !== null && <span>{formatRate(shown.rate)}</span>}
              {shown.secondsLeft !== null && percent < 100 && <span>{formatElapsed(shown.secondsLeft)} left</span>}
            </>
          )}
        </span>
      )}
      <span className="progress-card__elapsed" role="timer">
        {formatElapsed(elapsedSeconds)}
      </span>
    </section>
  );
}
