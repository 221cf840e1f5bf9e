import './WorkflowSummary.css';
import { Link } from 'react-router';
import { errorText, useBridge, type WorkflowResult } from '../../shared/bridge';
import { stepLabel } from '../../shared/workflows';
import { Button } from '../../shared/ui';

export interface WorkflowSummaryProps {
  workflow: WorkflowResult;
  onRunAgain(): void;
}

export function WorkflowSummary({ workflow, onRunAgain }: WorkflowSummaryProps) {
  const bridge = useBridge();
  const failed = workflow.steps.find((step) => step.status === 'failed');
  const outputPath = workflow.output_path;
  const reveal = (path: string) => {
    bridge.reveal(path).catch((error: unknown) => console.error('Failed to reveal the output:', errorText(error)));
  };
  return (
    <div className={`workflow-summary workflow-summary--${workflow.success ? 'success' : 'failure'}`}>
      <div className="workflow-summary__headline">
        {workflow.success
          ? 'Workflow completed successfully'
          : `Workflow failed at step: ${failed ? stepLabel(failed.step) : 'unknown'}`}
      </div>
      {workflow.submission_id && <div className="workflow-summary__detail">Submission: {workflow.submission_id}</div>}
      {outputPath && (
        <Button variant="link" className="workflow-summary__path" onClick={() => reveal(outputPath)}>
          {outputPath}
        </Button>
      )}
      <div className="workflow-summary__actions">
        <Button variant="primary" onClick={onRunAgain}>
          Run Again
        </Button>
        <Link className="workflow-summary__history" to="/history">
          View in History
        </Link>
      </div>
    </div>
  );
}
