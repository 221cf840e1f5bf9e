import { errorText, type Bridge, type ProgressEvent, type StepResult, type WorkflowResult } from '../bridge';
import type { SubmissionStore } from '../submissions';
import { findPreset, presetNeedsSigning } from './presets';
import type { WorkflowStore } from './workflowStore';

export interface WorkflowRunContext {
  bridge: Bridge;
  workflows: WorkflowStore;
  submissions: SubmissionStore;
}

export interface WorkflowRequest {
  filePath: string;
  preset: string;
  // Sent only for presets that sign; the others get the empty text.
  signingIdentity: string;
}

// Every step pending, so the progress can be drawn while the core works.
function placeholderResult(preset: string): WorkflowResult {
  const steps: StepResult[] = (findPreset(preset)?.steps ?? []).map((step) => ({
    step,
    status: 'pending',
    duration_ms: 0,
    error: null,
  }));
  return { success: false, preset, steps, submission_id: null, output_path: null, total_duration_ms: 0 };
}

// The command's failure goes on the step the core was at: one it already
// reported as failed keeps its text; otherwise the first step not finished
// yet (all of them pending when no progress came) is marked. With none left
// there is nothing to mark.
function markFirstPendingFailed(result: WorkflowResult, error: string): WorkflowResult {
  if (result.steps.some((step) => step.status === 'failed')) return result;
  const index = result.steps.findIndex((step) => step.status === 'pending' || step.status === 'running');
  if (index < 0) return result;
  const steps = result.steps.map((step, i) => (i === index ? { ...step, status: 'failed' as const, error } : step));
  return { ...result, steps };
}

// The placeholder with one progress event of this run applied: a started
// step runs, a finished one takes the result the core will report.
function applyStepEvent(result: WorkflowResult, event: Extract<ProgressEvent, { kind: 'workflow' }>): WorkflowResult {
  const index = result.steps.findIndex(
    (step) => step.step === event.step && (step.status === 'pending' || step.status === 'running'),
  );
  if (index < 0) return result;
  const update: StepResult =
    event.state === 'started' ? { ...result.steps[index]!, status: 'running' } : { ...event.result };
  return { ...result, steps: result.steps.map((step, i) => (i === index ? update : step)) };
}

// Runs a preset on a file in one run_workflow command. Everything lands in
// the stores, so the run goes on and its outcome is kept whichever screen is
// shown meanwhile. Resolves once the run has ended; it never rejects, as a
// failure is shown through the steps. A second run while one is under way
// is not started: the core would run both at once and the page could show
// only one.
export async function runWorkflow(context: WorkflowRunContext, request: WorkflowRequest): Promise<void> {
  const { bridge, workflows, submissions } = context;
  if (workflows.getState().isRunning) return;
  workflows.getState().setIsRunning(true);
  workflows.getState().setActiveWorkflow(placeholderResult(request.preset));
  // The steps are marked as the core reports them, until it answers.
  const stopFollowing = bridge.onProgress((event) => {
    if (event.kind !== 'workflow' || event.file_path !== request.filePath || event.preset !== request.preset) return;
    const current = workflows.getState().activeWorkflow;
    if (current && workflows.getState().isRunning) workflows.getState().setActiveWorkflow(applyStepEvent(current, event));
  });
  try {
    const result = await bridge.invoke('run_workflow', {
      filePath: request.filePath,
      preset: request.preset,
      signingIdentity: presetNeedsSigning(request.preset) ? request.signingIdentity : '',
    });
    workflows.getState().setActiveWorkflow(result);
    workflows.getState().addToHistory(result);
    if (result.submission_id && result.output_path) {
      submissions.getState().setOutputPath(result.submission_id, result.output_path);
    }
  } catch (error) {
    const current = workflows.getState().activeWorkflow;
    if (current) workflows.getState().setActiveWorkflow(markFirstPendingFailed(current, errorText(error)));
  } finally {
    stopFollowing();
    workflows.getState().setIsRunning(false);
  }
}
