import './ResultCard.css';
import type { SubmissionStatus } from '../../shared/bridge';
import { Button } from '../../shared/ui';

export interface ResultCardProps {
  verdict: SubmissionStatus;
  submissionId: string;
  name: string;
  onViewLog(): void;
  onSubmitAnother(): void;
}

export function ResultCard({ verdict, submissionId, name, onViewLog, onSubmitAnother }: ResultCardProps) {
  const accepted = verdict === 'Accepted';
  return (
    <section
      className={accepted ? 'notarize-card result-card result-card--accepted' : 'notarize-card result-card'}
      aria-label="Result"
    >
      <span
        className={accepted ? 'result-card__mark result-card__mark--accepted' : 'result-card__mark'}
        aria-hidden="true"
      >
        {accepted ? '✔' : '✘'}
      </span>
      <span className="result-card__label">{accepted ? 'Accepted' : verdict === 'Rejected' ? 'Rejected' : 'Invalid'}</span>
      <span className="result-card__id">{submissionId}</span>
      <span className="result-card__name">{name}</span>
      <div className="result-card__actions">
        <Button onClick={onViewLog}>View Log</Button>
        <Button variant="primary" onClick={onSubmitAnother}>
          Submit Another
        </Button>
      </div>
    </section>
  );
}
