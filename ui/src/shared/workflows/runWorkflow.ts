import { errorText, type Bridge, type StepResult, type WorkflowResult } from '../bridge';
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

// The command answers only once, at the end, so its failure can only be
// put on the first step that has not been reported yet. With none left
// pending there is nothing to mark.
function markFirstPendingFailed(result: WorkflowResult, error: string): WorkflowResult {
  const index = result.steps.findIndex((step) => step.status === 'pending');
  if (index < 0) return result;
  const steps = result.steps.map((step, i) => (i === index ? { ...step, status: 'failed' as const, error } : step));
  return { ...result, steps };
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
    workflows.getState().setIsRunning(false);
  }
}
