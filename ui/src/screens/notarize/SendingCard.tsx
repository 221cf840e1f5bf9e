import './ProgressCard.css';
import { useId } from 'react';
import { formatSize, percentOf } from './useUploadProgress';

// A dropped file on its way from the browser to the program.
export function SendingCard({ name, sent, total }: { name: string; sent: number; total: number }) {
  const lineId = useId();
  const percent = percentOf(sent, total);
  return (
    <section className="notarize-card progress-card" aria-labelledby={lineId}>
      <span id={lineId} className="progress-card__line">
        Sending to Tollimerra...
      </span>
      <span className="progress-card__file">
        {name} · {formatSize(total)}
      </span>
      <div
        className="progress-card__bar"
        role="progressbar"
        aria-labelledby={lineId}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="progress-card__fill progress-card__fill--determinate" style={{ width: `${percent}%` }} />
      </div>
    </section>
  );
}
