import './WorkflowProgress.css';
import type { StepResult, WorkflowResult } from '../../shared/bridge';
import { formatDuration, stepLabel } from '../../shared/workflows';

export interface WorkflowProgressProps {
  workflow: WorkflowResult;
  isRunning: boolean;
}

type StepLook = 'completed' | 'failed' | 'running' | 'pending';

// While the command runs, the first step not yet finished has the running
// look: the one the core reported as started, or without progress events
// the first step until the answer comes.
function stepLook(steps: StepResult[], index: number, isRunning: boolean): StepLook {
  const status = steps[index]!.status;
  if (status === 'completed' || status === 'failed') return status;
  const earlierCompleted = steps.slice(0, index).every((step) => step.status === 'completed');
  return isRunning && earlierCompleted ? 'running' : 'pending';
}

const marks: Record<StepLook, string> = { completed: '✓', failed: '✗', running: '', pending: '' };

export function WorkflowProgress({ workflow, isRunning }: WorkflowProgressProps) {
  return (
    <div className="workflow-progress">
      <ol className="workflow-progress__steps" aria-label="Steps">
        {workflow.steps.map((step, index) => {
          const look = stepLook(workflow.steps, index, isRunning);
          return (
            <li key={index} className="workflow-progress__step" data-step={step.step} data-status={look}>
              <span className={`workflow-progress__mark workflow-progress__mark--${look}`} aria-hidden="true">
                {marks[look]}
              </span>
              <div className="workflow-progress__body">
                <div className="workflow-progress__line">
                  <span className="workflow-progress__label">{stepLabel(step.step)}</span>
                  {step.status === 'completed' && (
                    <span className="workflow-progress__duration">{formatDuration(step.duration_ms)}</span>
                  )}
                </div>
                {step.error && <div className="workflow-progress__error">{step.error}</div>}
              </div>
            </li>
          );
        })}
      </ol>
      {!isRunning && (
        <div className="workflow-progress__total">Total: {formatDuration(workflow.total_duration_ms)}</div>
      )}
    </div>
  );
}
