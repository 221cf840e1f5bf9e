import './ProgressCard.css';
import { useId } from 'react';
import { ProgressBar } from './ProgressBar';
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
      <ProgressBar labelledBy={lineId} percent={percent} />
    </section>
  );
}
