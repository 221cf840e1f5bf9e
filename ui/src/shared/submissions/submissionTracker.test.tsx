import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, createFakeBridge, type FakeHandlers, type SubmissionSummary } from '../bridge';
import { AppStoresProvider, useSubmissionTracking, type AppStores } from '../stores';
import { createTestStores } from '../stores/testing';

function summary(id: string, status: string, name = `${id}.zip`): SubmissionSummary {
  return { id, name, status, created_date: '2026-12-15T08:00:00.000Z' };
}

// A notary whose history and statuses the test sets; check_status answers
// from a queue per submission (an Error entry fails that tick).
function notary() {
  const history: SubmissionSummary[] = [];
  const statuses = new Map<string, (string | Error)[]>();
  let historyFails = false;
  const handlers: FakeHandlers = {
    get_history: () => {
      if (historyFails) throw 'Network error: history';
      return history.map((entry) => ({ ...entry }));
    },
    check_status: ({ submissionId }) => {
      const next = statuses.get(submissionId)?.shift() ?? 'InProgress';
      if (next instanceof Error) throw next.message;
      return next;
    },
    submit_for_notarization: ({ filePath }) => {
      const id = `id-${filePath}`;
      history.unshift(summary(id, 'InProgress', filePath));
      return id;
    },
  };
  const bridge = createFakeBridge(handlers);
  const stores = createTestStores(bridge);
  return {
    bridge,
    stores,
    history,
    statuses,
    failHistory: (fails: boolean) => {
      historyFails = fails;
    },
    checks: (id: string) =>
      bridge.calls.filter((call) => call.command === 'check_status' && (call.args as { submissionId: string }).submissionId === id)
        .length,
  };
}

let current: AppStores | undefined;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  current?.tracking.dispose();
  current = undefined;
  consoleError.mockRestore();
  vi.useRealTimers();
});

async function seconds(count: number) {
  await act(() => vi.advanceTimersByTimeAsync(count * 1000));
}

function setUp() {
  const setting = notary();
  current = setting.stores;
  return setting;
}

describe('submission tracking', () => {
  it('checks first one period after the submission answered, at the period read then', async () => {
    const { stores, checks } = setUp();
    stores.settings.getState().setPollingInterval(5);
    const first = await stores.tracking.submitFile('a.zip');
    expect(stores.submissions.getState().pollStatus[first]).toBe('InProgress');
    expect(stores.submissions.getState().submissions.map((entry) => entry.id)).toEqual([first]);
    await seconds(4.999);
    expect(checks(first)).toBe(0);
    await seconds(0.001);
    expect(checks(first)).toBe(1);

    // A new period applies to the next submission only.
    stores.settings.getState().setPollingInterval(30);
    const second = await stores.tracking.submitFile('b.zip');
    await seconds(25);
    expect(checks(first)).toBe(6);
    expect(checks(second)).toBe(0);
    await seconds(5);
    expect(checks(second)).toBe(1);
  });

  it('keeps checking through failed ticks, then ends, reloads the history and announces once', async () => {
    const { bridge, stores, history, statuses, checks } = setUp();
    stores.settings.getState().setPollingInterval(5);
    const id = await stores.tracking.submitFile('MyApp.zip');
    statuses.set(id, [...Array.from({ length: 5 }, () => new Error('Network error: reset')), 'Accepted']);
    history[0]!.status = 'Accepted';
    await seconds(30);
    expect(checks(id)).toBe(6);
    expect(consoleError).toHaveBeenCalledWith('Poll failed:', 'Network error: reset');
    expect(stores.submissions.getState().pollStatus[id]).toBe('Accepted');
    expect(stores.submissions.getState().submissions[0]!.status).toBe('Accepted');
    expect(bridge.shown).toEqual([{ title: 'Notarization accepted', body: 'MyApp.zip is now Accepted.' }]);
    // The timer has ended.
    await seconds(60);
    expect(checks(id)).toBe(6);
  });

  it('announces a verdict once when two ticks in flight both see it', async () => {
    const { bridge, stores, statuses } = setUp();
    stores.settings.getState().setPollingInterval(5);
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const id = await stores.tracking.submitFile('slow.zip');
    statuses.set(id, ['Invalid', 'Invalid']);
    // Hold both ticks' answers until the second tick has started.
    const original = bridge.invoke;
    bridge.invoke = (async (command: never, args: never) => {
      if (command === 'check_status') await gate;
      return original(command, args);
    }) as typeof bridge.invoke;
    await seconds(10);
    release();
    await seconds(0);
    expect(bridge.shown).toEqual([{ title: 'Notarization needs attention', body: 'slow.zip is now Invalid.' }]);
  });

  it.each([
    ['granted', 'granted', true, 1, 0],
    ['asked and granted', 'default-then-granted', true, 1, 1],
    ['refused', 'denied', true, 0, 1],
    ['turned off', 'granted', false, 0, 0],
  ] as const)('notice permission %s', async (_, permission, notify, shown, requests) => {
    const { bridge, stores, history, statuses } = setUp();
    stores.settings.getState().setPollingInterval(5);
    stores.settings.getState().setNotifyOnCompletion(notify);
    let asked = 0;
    bridge.notificationPermission = permission === 'granted' ? 'granted' : 'denied';
    bridge.notifications.requestPermission = async () => {
      asked += 1;
      return permission === 'default-then-granted' ? 'granted' : 'denied';
    };
    const id = await stores.tracking.submitFile('p.zip');
    statuses.set(id, ['Accepted']);
    history[0]!.status = 'Accepted';
    await seconds(5);
    expect(bridge.shown).toHaveLength(shown);
    expect(asked).toBe(requests);
  });

  it('announces from the previous list when the reload after the verdict fails', async () => {
    const { bridge, stores, statuses, failHistory } = setUp();
    stores.settings.getState().setPollingInterval(5);
    const listed = await stores.tracking.submitFile('listed.zip');
    failHistory(true);
    // Submitted while the history cannot be read: the list never held it.
    const unlisted = await stores.tracking.submitFile('unlisted.zip');
    statuses.set(listed, ['Accepted']);
    statuses.set(unlisted, ['Accepted']);
    await seconds(5);
    expect(consoleError).toHaveBeenCalledWith('Failed to load history:', 'Network error: history');
    expect(bridge.shown).toEqual([{ title: 'Notarization accepted', body: 'listed.zip is now Accepted.' }]);
  });

  it('hands a failed submission text to the caller and changes nothing', async () => {
    const { bridge, stores } = setUp();
    const text = 'No active credential. Add an API key first.';
    bridge.invoke = (async () => {
      throw new BridgeError(text);
    }) as typeof bridge.invoke;
    await expect(stores.tracking.submitFile('x.zip')).rejects.toStrictEqual(new BridgeError(text));
    expect(stores.submissions.getState().pollStatus).toEqual({});
  });
});

describe('useSubmissionTracking', () => {
  function Probe({ refreshOnMount }: { refreshOnMount?: boolean }) {
    const tracking = useSubmissionTracking(refreshOnMount === undefined ? {} : { refreshOnMount });
    return <p>{tracking.submissions.map((entry) => `${entry.id}:${entry.status}`).join(',')}</p>;
  }

  it('follows submissions listed in progress at start and announces them, one timer each', async () => {
    const { bridge, stores, history, statuses, checks } = setUp();
    history.push(summary('earlier', 'InProgress', 'Earlier.app'), summary('done', 'Accepted'));
    render(
      <AppStoresProvider stores={stores}>
        <Probe />
      </AppStoresProvider>,
    );
    await seconds(0);
    // A second reload that still lists it in progress starts no second timer.
    await act(() => stores.tracking.refreshHistory());
    statuses.set('earlier', ['InProgress', 'Invalid']);
    await seconds(15);
    expect(checks('earlier')).toBe(1);
    expect(checks('done')).toBe(0);
    history[0]!.status = 'Invalid';
    await seconds(15);
    expect(checks('earlier')).toBe(2);
    expect(bridge.shown).toEqual([{ title: 'Notarization needs attention', body: 'Earlier.app is now Invalid.' }]);
  });

  it('loads the history when shown unless told not to', async () => {
    for (const [refreshOnMount, loads] of [
      [undefined, 1],
      [true, 1],
      [false, 0],
    ] as const) {
      const { bridge, stores } = setUp();
      render(
        <AppStoresProvider stores={stores}>
          <Probe {...(refreshOnMount === undefined ? {} : { refreshOnMount })} />
        </AppStoresProvider>,
      );
      await seconds(0);
      expect(bridge.calls.filter((call) => call.command === 'get_history')).toHaveLength(loads);
      cleanup();
      stores.tracking.dispose();
    }
  });
});

describe('the request budget', () => {
  const statusCalls = (bridge: { calls: { command: string }[] }) =>
    bridge.calls.filter((call) => call.command === 'check_status').length;
  const historyCalls = (bridge: { calls: { command: string }[] }) =>
    bridge.calls.filter((call) => call.command === 'get_history').length;

  it('sends at most 12 status requests a minute for 30 submissions in progress; the history stands in for the rest', async () => {
    const { bridge, stores, history } = setUp();
    for (let index = 0; index < 30; index += 1) history.push(summary(`S${index}`, 'InProgress'));
    await stores.tracking.refreshHistory();
    stores.tracking.followInProgress();
    const perMinute: number[] = [];
    const historyPerMinute: number[] = [];
    for (let minute = 0; minute < 4; minute += 1) {
      const [statusBefore, historyBefore] = [statusCalls(bridge), historyCalls(bridge)];
      await seconds(60);
      perMinute.push(statusCalls(bridge) - statusBefore);
      historyPerMinute.push(historyCalls(bridge) - historyBefore);
    }
    for (const count of perMinute) expect(count).toBeLessThanOrEqual(12);
    // The budget is used, not starved: every minute sends some status requests.
    for (const count of perMinute) expect(count).toBeGreaterThan(0);
    // One history load per 15 s period stands in for the refused requests.
    for (const count of historyPerMinute) expect(count).toBeLessThanOrEqual(4);
    for (const count of historyPerMinute) expect(count).toBeGreaterThan(0);
  });

  it('never sends more than 12 status requests in any 60 s window', async () => {
    const { bridge, stores, history } = setUp();
    stores.settings.getState().setPollingInterval(5);
    for (let index = 0; index < 30; index += 1) history.push(summary(`S${index}`, 'InProgress'));
    await stores.tracking.refreshHistory();
    stores.tracking.followInProgress();
    const sentAt: number[] = [];
    const original = bridge.invoke;
    bridge.invoke = ((command: never, args: never) => {
      if (command === 'check_status') sentAt.push(Date.now());
      return original(command, args);
    }) as typeof bridge.invoke;
    await seconds(300);
    expect(sentAt.length).toBeGreaterThan(12);
    for (const [index, time] of sentAt.entries()) {
      expect(sentAt.filter((other) => other > time - 60_000 && other <= time).length, `at request ${index}`).toBeLessThanOrEqual(12);
    }
  });

  it('announces each verdict found through the history once, and stops following those submissions', async () => {
    const { bridge, stores, history, checks } = setUp();
    for (let index = 0; index < 30; index += 1) history.push(summary(`S${index}`, 'InProgress', `App ${index}.zip`));
    await stores.tracking.refreshHistory();
    stores.tracking.followInProgress();
    await seconds(60);
    // Three of them end; the history says so before any status request would.
    history[20]!.status = 'Accepted';
    history[21]!.status = 'Invalid';
    history[22]!.status = 'Rejected';
    await seconds(120);
    expect(bridge.shown).toEqual(
      expect.arrayContaining([
        { title: 'Notarization accepted', body: 'App 20.zip is now Accepted.' },
        { title: 'Notarization needs attention', body: 'App 21.zip is now Invalid.' },
        { title: 'Notarization needs attention', body: 'App 22.zip is now Rejected.' },
      ]),
    );
    expect(bridge.shown).toHaveLength(3);
    const pollStatus = stores.submissions.getState().pollStatus;
    expect([pollStatus.S20, pollStatus.S21, pollStatus.S22]).toEqual(['Accepted', 'Invalid', 'Rejected']);
    const checked = [20, 21, 22].map((index) => checks(`S${index}`));
    await seconds(300);
    expect([20, 21, 22].map((index) => checks(`S${index}`))).toEqual(checked);
    expect(bridge.shown).toHaveLength(3);
  });
});

describe('a rejected submission', () => {
  it('is a final verdict: checks stop, the history reloads and the notice says it needs attention, once', async () => {
    const { bridge, stores, history, statuses, checks } = setUp();
    stores.settings.getState().setPollingInterval(5);
    const id = await stores.tracking.submitFile('Rejected App.zip');
    statuses.set(id, ['InProgress', 'Rejected']);
    history[0]!.status = 'Rejected';
    const historyLoads = () => bridge.calls.filter((call) => call.command === 'get_history').length;
    const loadsBefore = historyLoads();
    await seconds(10);
    expect(checks(id)).toBe(2);
    expect(stores.submissions.getState().pollStatus[id]).toBe('Rejected');
    expect(historyLoads()).toBe(loadsBefore + 1);
    expect(bridge.shown).toEqual([{ title: 'Notarization needs attention', body: 'Rejected App.zip is now Rejected.' }]);
    await seconds(60);
    expect(checks(id)).toBe(2);
    // A history that still lists it as rejected starts no new checks.
    stores.tracking.followInProgress();
    await seconds(60);
    expect(checks(id)).toBe(2);
  });

  it('is not followed when the history already lists it as rejected; other unknown words are', async () => {
    const { stores, history, checks } = setUp();
    stores.settings.getState().setPollingInterval(5);
    history.push(summary('R', 'Rejected'), summary('U', 'Queued'));
    await stores.tracking.refreshHistory();
    stores.tracking.followInProgress();
    await seconds(5);
    expect(checks('R')).toBe(0);
    expect(checks('U')).toBe(1);
  });

  it('keeps the reason of a failed history load until one succeeds', async () => {
    const { stores, failHistory } = setUp();
    failHistory(true);
    await stores.tracking.refreshHistory();
    expect(stores.submissions.getState().historyError).toBe('Network error: history');
    failHistory(false);
    await stores.tracking.refreshHistory();
    expect(stores.submissions.getState().historyError).toBeNull();
  });
});
