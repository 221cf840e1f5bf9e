import './ResultCard.css';
import { useState } from 'react';
import { errorText, useBridge, type SubmissionStatus } from '../../shared/bridge';
import { Button } from '../../shared/ui';
import { isStapleable } from './notarizeFiles';
import { saveTextFile } from './saveTextFile';

export interface ResultCardProps {
  verdict: SubmissionStatus;
  submissionId: string;
  name: string;
  // The submitted file, which a ticket can be stapled to.
  path: string;
  onViewLog(): void;
  onSubmitAnother(): void;
}

type Outcome = { kind: 'done' | 'failed'; text: string } | null;

// The verdict and what can be done next: an accepted file can have its
// ticket stapled and its log kept; a refused one leads to the log first,
// which says why.
export function ResultCard({ verdict, submissionId, name, path, onViewLog, onSubmitAnother }: ResultCardProps) {
  const bridge = useBridge();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const accepted = verdict === 'Accepted';
  const label = accepted ? 'Accepted' : verdict === 'Rejected' ? 'Rejected' : 'Invalid';

  const act = (work: () => Promise<string>, failure: string) => {
    setBusy(true);
    setOutcome(null);
    work().then(
      (text) => setOutcome({ kind: 'done', text }),
      (reason: unknown) => setOutcome({ kind: 'failed', text: `${failure}: ${errorText(reason)}` }),
    ).finally(() => setBusy(false));
  };
  const staple = () =>
    act(async () => {
      await bridge.invoke('staple', { appPath: path });
      return `Ticket stapled to ${name}`;
    }, 'Stapling failed');
  const saveLog = () =>
    act(async () => {
      const log = await bridge.invoke('get_log', { submissionId });
      const fileName = `${name.replace(/\.[^.]*$/, '')}-notarization-log.json`;
      saveTextFile(fileName, `${JSON.stringify(log, null, 2)}\n`);
      return `Log saved as ${fileName}`;
    }, 'Saving the log failed');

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
      <span className="result-card__label">{label}</span>
      {!accepted && <span className="result-card__reason">Apple rejected the submission. The log says why.</span>}
      <span className="result-card__id">{submissionId}</span>
      <span className="result-card__name">{name}</span>
      <div className="result-card__actions">
        {accepted ? (
          <>
            {isStapleable(path) && (
              <Button variant="primary" disabled={busy} onClick={staple}>
                Staple
              </Button>
            )}
            <Button disabled={busy} onClick={saveLog}>
              Save log…
            </Button>
            <Button onClick={onViewLog}>View Log</Button>
            <Button onClick={onSubmitAnother}>Submit Another</Button>
          </>
        ) : (
          <>
            <Button variant="primary" onClick={onViewLog}>
              View Log
            </Button>
            <Button onClick={onSubmitAnother}>Submit Another</Button>
          </>
        )}
      </div>
      {outcome !== null && (
        <p
          className={`result-card__outcome result-card__outcome--${outcome.kind}`}
          role={outcome.kind === 'failed' ? 'alert' : 'status'}
        >
          {outcome.text}
        </p>
      )}
    </section>
  );
}
