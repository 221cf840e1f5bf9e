import './ProgressCard.css';
import { useId } from 'react';
import { formatElapsed } from './notarizeFiles';

export interface ProgressCardProps {
  // The upload has answered with an identifier; the notary is working.
  waiting: boolean;
  elapsedSeconds: number;
}

export function ProgressCard({ waiting, elapsedSeconds }: ProgressCardProps) {
  const lineId = useId();
  return (
    <section className="notarize-card progress-card" aria-labelledby={lineId}>
      <span id={lineId} className="progress-card__line">
        {waiting ? 'Waiting for Apple...' : 'Uploading...'}
      </span>
      <div className="progress-card__bar" role="progressbar" aria-labelledby={lineId}>
        <div className="progress-card__fill" />
      </div>
      <span className="progress-card__elapsed" role="timer">
        {formatElapsed(elapsedSeconds)}
      </span>
    </section>
  );
}
