import type { NotarizationLog, SubmissionStatus, SubmissionSummary } from '../bridge';

export interface SubmissionTrackingOptions {
  // Reload the history once when the screen is shown (default true).
  refreshOnMount?: boolean;
}

// What a screen gets from the shared submission layer.
export interface SubmissionTracking {
  submissions: SubmissionSummary[];
  activeSubmissionId: string | null;
  pollStatus: Record<string, SubmissionStatus>;
  outputPaths: Record<string, string>;
  // Reloads the history; a failure goes to the console, the list stays.
  refreshHistory(): Promise<void>;
  // Packages and uploads the file; answers the new submission's identifier
  // or rejects with the command's text. The submission is then followed
  // until it ends, whichever screen is shown.
  submitFile(path: string): Promise<string>;
  fetchLog(id: string): Promise<NotarizationLog>;
  setActiveSubmission(id: string | null): void;
}

export declare function useSubmissionTracking(options?: SubmissionTrackingOptions): SubmissionTracking;
