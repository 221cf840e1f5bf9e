import { useEffect } from 'react';
import { useStore } from 'zustand';
import type { NotarizationLog, SubmissionStatus, SubmissionSummary } from '../bridge';
import { useAppStores } from './AppStores';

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

// The shared submission layer for a screen. While the screen is shown,
// every submission the history lists as in progress is followed, so ones
// submitted in an earlier run are announced too.
export function useSubmissionTracking({ refreshOnMount = true }: SubmissionTrackingOptions = {}): SubmissionTracking {
  const { submissions: store, tracking } = useAppStores();
  const submissions = useStore(store, (state) => state.submissions);
  const activeSubmissionId = useStore(store, (state) => state.activeSubmissionId);
  const pollStatus = useStore(store, (state) => state.pollStatus);
  const outputPaths = useStore(store, (state) => state.outputPaths);
  const setActiveSubmission = useStore(store, (state) => state.setActiveSubmission);

  useEffect(() => {
    // Once per showing of the screen: the option is read when it is shown.
    if (refreshOnMount) void tracking.refreshHistory();
  }, [tracking]);

  useEffect(() => {
    tracking.followInProgress();
  }, [tracking, submissions]);

  return {
    submissions,
    activeSubmissionId,
    pollStatus,
    outputPaths,
    refreshHistory: tracking.refreshHistory,
    submitFile: tracking.submitFile,
    fetchLog: tracking.fetchLog,
    setActiveSubmission,
  };
}
