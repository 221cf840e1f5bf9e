import { createStore, type StoreApi } from 'zustand/vanilla';
import type { SubmissionStatus, SubmissionSummary } from '../bridge';
import { isFinalStatus } from './verdicts';

// What the page knows of the account's submissions, in memory only.
export interface SubmissionState {
  // Exactly as the last successful get_history answered.
  submissions: SubmissionSummary[];
  // The submission selected on the History screen.
  activeSubmissionId: string | null;
  // The latest check_status answer per submission.
  pollStatus: Record<string, SubmissionStatus>;
  // The distributable file a workflow run made for a submission.
  outputPaths: Record<string, string>;
  // Why the last history load failed; null once one succeeded (or before
  // any ended).
  historyError: string | null;

  setSubmissions(submissions: SubmissionSummary[]): void;
  setActiveSubmission(id: string | null): void;
  setPollStatus(id: string, status: SubmissionStatus): void;
  setOutputPath(id: string, path: string): void;
  setHistoryError(error: string | null): void;
}

export type SubmissionStore = StoreApi<SubmissionState>;

export function createSubmissionStore(): SubmissionStore {
  return createStore<SubmissionState>()((set) => ({
    submissions: [],
    activeSubmissionId: null,
    pollStatus: {},
    outputPaths: {},
    historyError: null,
    setSubmissions: (submissions) => set({ submissions }),
    setActiveSubmission: (id) => set({ activeSubmissionId: id }),
    setPollStatus: (id, status) => set((state) => ({ pollStatus: { ...state.pollStatus, [id]: status } })),
    setOutputPath: (id, path) => set((state) => ({ outputPaths: { ...state.outputPaths, [id]: path } })),
    setHistoryError: (error) => set({ historyError: error }),
  }));
}

// The status shown for a submission: the history's own verdict once it has
// one, else the latest check, else the history's word. A verdict does not
// change any more, and check_status names verdicts in its own words (a
// rejected submission answers "Invalid" there), so a check that answered
// before the history reloaded must not rename what the history settled.
export function effectiveStatus(submission: SubmissionSummary, pollStatus: Record<string, SubmissionStatus>) {
  if (isFinalStatus(submission.status)) return submission.status;
  return pollStatus[submission.id] ?? submission.status;
}
