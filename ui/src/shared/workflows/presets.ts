import type { WorkflowStepName } from '../bridge';
// The page's copy of the core's step lists; a test of the core checks that
// the core answers the same lists for these identifiers.
import presetSteps from './presetSteps.json';

export type WorkflowPresetId = 'full' | 'sign_and_notarize' | 'quick' | 'restaple';

export interface WorkflowPreset {
  id: WorkflowPresetId;
  name: string;
  description: string;
  // Drawn on the card, and as the progress before the command answers.
  steps: WorkflowStepName[];
}

function stepsOf(id: WorkflowPresetId): WorkflowStepName[] {
  return presetSteps[id] as WorkflowStepName[];
}

// In the order the cards are shown.
export const workflowPresets: readonly WorkflowPreset[] = [
  {
    id: 'full',
    name: 'Full Pipeline',
    description: 'Sign, notarize, staple, and zip — ready to distribute',
    steps: stepsOf('full'),
  },
  {
    id: 'sign_and_notarize',
    name: 'Sign & Notarize',
    description: 'Sign and submit, no stapling',
    steps: stepsOf('sign_and_notarize'),
  },
  {
    id: 'quick',
    name: 'Notarize Only',
    description: 'Submit an already-signed app',
    steps: stepsOf('quick'),
  },
  {
    id: 'restaple',
    name: 'Re-staple',
    description: 'Staple an already-notarized app',
    steps: stepsOf('restaple'),
  },
];

const stepLabels: Record<WorkflowStepName, string> = {
  CodeSign: 'Sign',
  Notarize: 'Notarize',
  PollUntilDone: 'Wait for verdict',
  Staple: 'Staple',
  CreateZip: 'Zip',
  Verify: 'Verify',
};

export function findPreset(id: string): WorkflowPreset | undefined {
  return workflowPresets.find((preset) => preset.id === id);
}

// A step the page does not know (a newer core) is shown by its name.
export function stepLabel(step: string): string {
  return stepLabels[step as WorkflowStepName] ?? step;
}

// Runs are named as their preset's card is, so a preset reads the same on
// every screen; a preset the page does not know is shown by its identifier.
export function workflowRunName(presetId: string): string {
  return findPreset(presetId)?.name ?? presetId;
}

export function presetNeedsSigning(presetId: string | null): boolean {
  return presetId !== null && (findPreset(presetId)?.steps.includes('CodeSign') ?? false);
}

// `ids` in the order the cards are shown.
export function inCardOrder<T extends WorkflowPresetId>(ids: readonly T[]): T[] {
  return workflowPresets.map((preset) => preset.id).filter((id): id is T => ids.includes(id as T));
}

// The first of `candidates`, in the order the cards are shown, that can run
// on this machine: one that signs only where signing is available.
export function firstRunnablePreset<T extends WorkflowPresetId>(candidates: readonly T[], canSign: boolean): T | null {
  return inCardOrder(candidates).find((id) => canSign || !presetNeedsSigning(id)) ?? null;
}

// Steps, totals and recent runs: 850ms below a second, 12.3s from there on.
// Rounded in whole tenths first, since toFixed on the quotient would take
// 4850 ms (4.8499... as a binary fraction) down to 4.8s.
export function formatDuration(ms: number): string {
  return ms < 1000 ? `${ms}ms` : `${(Math.round(ms / 100) / 10).toFixed(1)}s`;
}
