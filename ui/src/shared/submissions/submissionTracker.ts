import { errorText, type Bridge, type NotarizationLog } from '../bridge';
import type { SettingsStore } from '../settings';
import { createStatusBudget } from './statusBudget';
import { effectiveStatus, type SubmissionStore } from './submissionStore';
import { isFinalStatus } from './verdicts';

// Follows submissions until the notary service reaches a verdict, for as
// long as the UI runs, whichever screen is shown; announces each verdict
// once. Everything runs on the page's one thread; only the commands run
// elsewhere.
export interface SubmissionTracker {
  refreshHistory(): Promise<void>;
  submitFile(path: string): Promise<string>;
  fetchLog(id: string): Promise<NotarizationLog>;
  // Starts the repeating status check of one submission unless it has one.
  startStatusChecks(id: string): void;
  // Starts checks for every submission the history lists as in progress.
  followInProgress(): void;
  // Stops every timer; the running UI never needs it, tests do.
  dispose(): void;
}

export interface SubmissionTrackerOptions {
  // The wall clock of the request budget; tests hand in a fake one.
  now?: () => number;
}

export function createSubmissionTracker(
  bridge: Bridge,
  submissions: SubmissionStore,
  settings: SettingsStore,
  { now = () => Date.now() }: SubmissionTrackerOptions = {},
): SubmissionTracker {
  const timers = new Map<string, ReturnType<typeof setInterval>>();
  const notified = new Set<string>();
  const budget = createStatusBudget(now);
  // The history load that stands in for status requests the budget refused:
  // one at a time, and at most one per polling period.
  let historyStandIn: Promise<void> | null = null;
  let lastHistoryStandIn = Number.NEGATIVE_INFINITY;

  const refreshHistory = async () => {
    try {
      const history = await bridge.invoke('get_history', {});
      submissions.getState().setSubmissions(history);
      submissions.getState().setHistoryError(null);
    } catch (error) {
      submissions.getState().setHistoryError(errorText(error));
      console.error('Failed to load history:', errorText(error));
    }
  };

  const announceCompletion = async (id: string) => {
    if (!settings.getState().notifyOnCompletion || notified.has(id)) return;
    const state = submissions.getState();
    const submission = state.submissions.find((candidate) => candidate.id === id);
    if (!submission) return;
    const status = effectiveStatus(submission, state.pollStatus);
    if (!status || !isFinalStatus(status)) return;
    // Marked before asking, so a refused permission is not asked again for
    // this submission and two ticks that both saw the verdict announce once.
    notified.add(id);
    try {
      const granted =
        (await bridge.notifications.isPermissionGranted()) ||
        (await bridge.notifications.requestPermission()) === 'granted';
      if (!granted) return;
      await bridge.notifications.show({
        title: status === 'Accepted' ? 'Notarization accepted' : 'Notarization needs attention',
        body: `${submission.name} is now ${status}.`,
      });
    } catch (error) {
      console.error('Failed to send completion notification:', errorText(error));
    }
  };

  const stopTimer = (id: string, timer: ReturnType<typeof setInterval>) => {
    clearInterval(timer);
    // A tick that answers late must not remove a newer timer of the same
    // submission.
    if (timers.get(id) === timer) timers.delete(id);
  };

  const checkOnce = async (id: string, timer: ReturnType<typeof setInterval>) => {
    let status: string;
    try {
      status = await bridge.invoke('check_status', { submissionId: id });
    } catch (error) {
      console.error('Poll failed:', errorText(error));
      return;
    }
    submissions.getState().setPollStatus(id, status);
    if (!isFinalStatus(status)) return;
    stopTimer(id, timer);
    await refreshHistory();
    await announceCompletion(id);
  };

  // The history carries every submission's status: the followed ones that
  // it shows finished are settled from it, as a status check would have.
  const settleFromHistory = async () => {
    const state = submissions.getState();
    const finished = state.submissions.filter((submission) => timers.has(submission.id) && isFinalStatus(submission.status));
    for (const submission of finished) {
      stopTimer(submission.id, timers.get(submission.id)!);
      submissions.getState().setPollStatus(submission.id, submission.status);
    }
    for (const submission of finished) await announceCompletion(submission.id);
  };

  const loadHistoryInstead = (periodMs: number) => {
    if (historyStandIn !== null || now() - lastHistoryStandIn < periodMs) return;
    lastHistoryStandIn = now();
    historyStandIn = refreshHistory()
      .then(settleFromHistory)
      .finally(() => {
        historyStandIn = null;
      });
  };

  const tick = (id: string, timer: ReturnType<typeof setInterval>, periodMs: number) => {
    if (budget.take()) void checkOnce(id, timer);
    else loadHistoryInstead(periodMs);
  };

  const startStatusChecks = (id: string) => {
    if (timers.has(id)) return;
    // The period is read now: a later change applies to later timers only.
    const periodMs = settings.getState().pollingIntervalSeconds * 1000;
    // Ticks do not wait for one another: a slow check does not delay the next.
    const timer: ReturnType<typeof setInterval> = setInterval(() => tick(id, timer, periodMs), periodMs);
    timers.set(id, timer);
  };

  return {
    refreshHistory,
    submitFile: async (path) => {
      const id = await bridge.invoke('submit_for_notarization', { filePath: path });
      submissions.getState().setPollStatus(id, 'InProgress');
      notified.delete(id);
      startStatusChecks(id);
      await refreshHistory();
      return id;
    },
    fetchLog: (id) => bridge.invoke('get_log', { submissionId: id }),
    startStatusChecks,
    followInProgress: () => {
      for (const submission of submissions.getState().submissions) {
        if (!isFinalStatus(submission.status)) startStatusChecks(submission.id);
      }
    },
    dispose: () => {
      for (const timer of timers.values()) clearInterval(timer);
      timers.clear();
    },
  };
}
