import './WorkflowSummary.css';
import { Link, useNavigate } from 'react-router';
import { errorText, useBridge, type WorkflowResult } from '../../shared/bridge';
import { useAppStores } from '../../shared/stores';
import { stepLabel } from '../../shared/workflows';
import { Button } from '../../shared/ui';

export interface WorkflowSummaryProps {
  workflow: WorkflowResult;
  onRunAgain(): void;
}

// How the run ended and what to do next. A run that ends in the wait for
// the verdict with a submission was refused by Apple: running it again
// would only be refused again, so the log, which says why, comes first.
export function WorkflowSummary({ workflow, onRunAgain }: WorkflowSummaryProps) {
  const bridge = useBridge();
  const navigate = useNavigate();
  const { submissions } = useAppStores();
  const failed = workflow.steps.find((step) => step.status === 'failed');
  const outputPath = workflow.output_path;
  const submissionId = workflow.submission_id;
  const refused = !workflow.success && failed?.step === 'PollUntilDone' && submissionId !== null;
  const reveal = (path: string) => {
    bridge.reveal(path).catch((error: unknown) => console.error('Failed to reveal the output:', errorText(error)));
  };
  const viewLog = () => {
    submissions.getState().setActiveSubmission(submissionId);
    void navigate('/history');
  };
  const headline = workflow.success
    ? 'Workflow completed successfully'
    : refused
      ? 'Apple rejected the submission'
      : `Workflow failed at step: ${failed ? stepLabel(failed.step) : 'unknown'}`;
  return (
    <div className={`workflow-summary workflow-summary--${workflow.success ? 'success' : 'failure'}`}>
      <div className="workflow-summary__headline">{headline}</div>
      {submissionId && <div className="workflow-summary__detail">Submission: {submissionId}</div>}
      {outputPath && (
        <Button variant="link" className="workflow-summary__path" onClick={() => reveal(outputPath)}>
          {outputPath}
        </Button>
      )}
      <div className="workflow-summary__actions">
        {refused ? (
          <>
            <Button variant="primary" onClick={viewLog}>
              View Log
            </Button>
            <Button onClick={onRunAgain}>Run Again</Button>
          </>
        ) : (
          <>
            <Button variant="primary" onClick={onRunAgain}>
              Run Again
            </Button>
            <Link className="workflow-summary__history" to="/history">
              View in History
            </Link>
          </>
        )}
      </div>
    </div>
  );
}
