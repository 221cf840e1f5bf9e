// The bar of a card that shows work under way: filled to `percent` when the
// share done is known, moving without a value while it is not.
export function ProgressBar({ labelledBy, percent = null }: { labelledBy: string; percent?: number | null }) {
  if (percent === null) {
    return (
      <div className="progress-card__bar" role="progressbar" aria-labelledby={labelledBy}>
        <div className="progress-card__fill" />
      </div>
    );
  }
  return (
    <div
      className="progress-card__bar"
      role="progressbar"
      aria-labelledby={labelledBy}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <div className="progress-card__fill progress-card__fill--determinate" style={{ width: `${percent}%` }} />
    </div>
  );
}
