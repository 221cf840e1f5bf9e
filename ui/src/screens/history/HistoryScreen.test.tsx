import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BridgeProvider,
  createFakeBridge,
  type FakeBridge,
  type FakeHandlers,
  type NotarizationLog,
  type SubmissionSummary,
} from '../../shared/bridge';
import { deferred, type Deferred } from '../../shared/bridge/testing';
import { refreshEventName } from '../../shared/events';
import { AppStoresProvider, type AppStores } from '../../shared/stores';
import { HistoryScreen } from './HistoryScreen';
import { createTestStores } from '../../shared/stores/testing';

const now = Date.parse('2026-06-15T12:00:00Z');
const minutesAgo = (minutes: number) => new Date(now - minutes * 60_000).toISOString();

function submission(name: string, id: string, created_date: string, status = 'Accepted'): SubmissionSummary {
  return { id, name, status, created_date };
}

function logOf(summary: string): NotarizationLog {
  return { status: 'Accepted', status_summary: summary, status_code: 0, issues: [] };
}

// Lets answered commands and the renders they cause run.
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

let stores: AppStores;

function renderScreen(bridge: FakeBridge) {
  return render(
    <BridgeProvider bridge={bridge}>
      <AppStoresProvider stores={stores}>
        <MemoryRouter initialEntries={['/history']}>
          <Routes>
            <Route path="/history" element={<HistoryScreen />} />
            <Route path="/" element={<p>Notarize screen</p>} />
          </Routes>
        </MemoryRouter>
      </AppStoresProvider>
    </BridgeProvider>,
  );
}

async function showHistory(history: SubmissionSummary[], handlers: FakeHandlers = {}, prepare?: () => void) {
  const bridge = createFakeBridge({
    get_history: () => history,
    get_log: () => logOf('Ready for distribution'),
    check_status: () => 'InProgress',
    ...handlers,
  });
  stores = createTestStores(bridge);
  prepare?.();
  const view = renderScreen(bridge);
  await settle();
  return { bridge, view };
}

const rows = () => screen.queryAllByRole('button').filter((button) => button.hasAttribute('aria-pressed'));
const rowNames = () => rows().map((row) => row.firstElementChild!.firstElementChild!.textContent);
const row = (name: string) => rows().find((candidate) => candidate.textContent!.startsWith(name))!;
const historyCalls = (bridge: FakeBridge) => bridge.calls.filter((call) => call.command === 'get_history').length;
const detailHeading = () => screen.queryByRole('heading', { level: 2 })?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(now);
  // jsdom lays nothing out: give the list a viewport ten rows high.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(560);
});
afterEach(() => {
  cleanup();
  stores?.tracking.dispose();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('loading the history', () => {
  it('shows the empty view until a list arrives, logs a failed load, and reloads on the refresh event', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: Deferred<SubmissionSummary[]>[] = [deferred(), deferred()];
    let asked = 0;
    const { bridge, view } = await showHistory([], { get_history: () => answers[asked++]!.promise });
    const emptyView = ['No submissions yet', 'Submit an app for notarization to see history here'];
    for (const text of emptyView) expect(screen.getByText(text)).toBeTruthy();

    answers[0]!.reject('Failed to fetch history (HTTP 401)');
    await settle();
    expect(error).toHaveBeenCalledWith('Failed to load history:', 'Failed to fetch history (HTTP 401)');
    for (const text of emptyView) expect(screen.getByText(text)).toBeTruthy();

    act(() => window.dispatchEvent(new CustomEvent(refreshEventName)));
    answers[1]!.resolve([submission('MyApp.zip', 'id-1', minutesAgo(1))]);
    await settle();
    expect(rowNames()).toEqual(['MyApp.zip']);
    expect(screen.getByPlaceholderText('Filter submissions...')).toBeTruthy();

    view.unmount();
    window.dispatchEvent(new CustomEvent(refreshEventName));
    expect(historyCalls(bridge)).toBe(2);
  });

  it('leads from the empty view to the Notarize screen', async () => {
    await showHistory([]);
    fireEvent.click(screen.getByRole('button', { name: 'Submit Now' }));
    expect(screen.getByText('Notarize screen')).toBeTruthy();
  });
});

describe('the list', () => {
  it('sorts newest first, keeps the history order for equal dates and puts unreadable dates last', async () => {
    await showHistory([
      submission('Undated.zip', 'id-1', 'not a date'),
      submission('First-tie.zip', 'id-2', '2026-06-01T10:00:00Z'),
      submission('Newest.zip', 'id-3', '2026-06-02T10:00:00Z'),
      submission('Second-tie.zip', 'id-4', '2026-06-01T12:00:00+02:00'),
      submission('Oldest.zip', 'id-5', '2026-05-01T10:00:00Z'),
    ]);
    expect(rowNames()).toEqual(['Newest.zip', 'First-tie.zip', 'Second-tie.zip', 'Oldest.zip', 'Undated.zip']);
  });

  it('filters on names only, ignoring case, and leaves the detail pane as it was', async () => {
    await showHistory([
      submission('MyApp.zip', '00000000-aaaa-0000-0000-000000000001', minutesAgo(1)),
      submission('Tool.pkg', '00000000-APP0-0000-0000-000000000002', minutesAgo(2)),
      submission('Helper.dmg', '00000000-bbbb-0000-0000-000000000003', minutesAgo(3)),
    ]);
    fireEvent.click(row('Helper.dmg'));
    const filter = screen.getByRole('textbox', { name: 'Filter submissions' });
    for (const [text, names] of [
      ['APP', ['MyApp.zip']],
      ['app0', []],
      ['', ['MyApp.zip', 'Tool.pkg', 'Helper.dmg']],
    ] as const) {
      fireEvent.change(filter, { target: { value: text } });
      expect(rowNames(), text).toEqual(names);
      expect(detailHeading()).toBe('Helper.dmg');
    }
  });

  it('builds only the rows in view and five on either side of 10,000', async () => {
    const many = Array.from({ length: 10_000 }, (_, index) =>
      submission(`app-${index}.zip`, `id-${index}`, minutesAgo(index)),
    );
    await showHistory(many);
    // Ten rows fill the 560 px viewport.
    expect(rowNames()).toEqual(Array.from({ length: 15 }, (_, index) => `app-${index}.zip`));

    const scroller = rows()[0]!.parentElement!.parentElement!;
    scroller.scrollTop = 5000 * 56;
    await act(async () => {
      fireEvent.scroll(scroller);
    });
    expect(rowNames()).toEqual(Array.from({ length: 20 }, (_, index) => `app-${4995 + index}.zip`));
  });

  it('shows name, live status, age with the date as tooltip and the end of the id; a click selects', async () => {
    const created = minutesAgo(61);
    await showHistory([
      submission('MyApp.zip', '2c1f5b7e-0d7a-4b1e-9a3e-1f2e3d4c5b6a', created, 'InProgress'),
      submission('Other.zip', '9a8b7c6d-0000-4b1e-9a3e-000011112222', minutesAgo(200), 'Invalid'),
    ]);
    const mine = row('MyApp.zip');
    expect(within(mine).getByText('In Progress')).toBeTruthy();
    expect(within(mine).getByText('1h ago').getAttribute('title')).toBe(created);
    expect(within(mine).getByText('3d4c5b6a')).toBeTruthy();
    expect(within(row('Other.zip')).getByText('Invalid')).toBeTruthy();
    expect(rows().map((candidate) => candidate.getAttribute('aria-pressed'))).toEqual(['false', 'false']);
    expect(screen.getByText('Select a submission to view details')).toBeTruthy();

    fireEvent.click(mine);
    expect(stores.submissions.getState().activeSubmissionId).toBe('2c1f5b7e-0d7a-4b1e-9a3e-1f2e3d4c5b6a');
    expect(rows().map((candidate) => candidate.getAttribute('aria-pressed'))).toEqual(['true', 'false']);
    expect(detailHeading()).toBe('MyApp.zip');
    expect(screen.getByText('2c1f5b7e-0d7a-4b1e-9a3e-1f2e3d4c5b6a')).toBeTruthy();
    expect(screen.getByText(created)).toBeTruthy();
    expect(screen.getAllByText('In Progress')).toHaveLength(2);

    // A status check answers before the history is reloaded.
    act(() => stores.submissions.getState().setPollStatus('2c1f5b7e-0d7a-4b1e-9a3e-1f2e3d4c5b6a', 'Accepted'));
    expect(screen.getAllByText('Accepted')).toHaveLength(2);
    expect(screen.queryByText('In Progress')).toBeNull();
  });

  it('shows a rejected submission as "Rejected" in the colour and shape of Invalid', async () => {
    await showHistory([
      submission('Rejected.zip', 'r-1', minutesAgo(5), 'Rejected'),
      submission('Invalid.zip', 'i-1', minutesAgo(6), 'Invalid'),
    ]);
    const rejected = within(row('Rejected.zip')).getByText('Rejected');
    const invalid = within(row('Invalid.zip')).getByText('Invalid');
    expect(rejected.className).toBe(invalid.className);
    expect(rejected.className).toContain('status-badge--invalid');
  });
});

describe('live statuses', () => {
  // The tracker follows a submission the history lists as in progress; its
  // check answers in check_status's words, then the history reloads with its
  // own. A verdict the history names is kept: check_status answers "Invalid"
  // for a rejected submission.
  it.each([
    { reloaded: 'Rejected', check: 'Invalid', badge: 'Rejected' },
    { reloaded: 'Invalid', check: 'Invalid', badge: 'Invalid' },
    { reloaded: 'Accepted', check: 'Accepted', badge: 'Accepted' },
    { reloaded: 'InProgress', check: 'Accepted', badge: 'Accepted' },
    { reloaded: 'InProgress', check: 'Invalid', badge: 'Invalid' },
    { reloaded: 'InProgress', check: 'InProgress', badge: 'In Progress' },
  ])('history "$reloaded" after a check answering "$check": badge "$badge"', async ({ reloaded, check, badge }) => {
    const history = [submission('MyApp.zip', 'id-1', minutesAgo(1), 'InProgress')];
    const { bridge } = await showHistory(
      history,
      {
        get_history: () => history.map((entry) => ({ ...entry })),
        check_status: () => check,
      },
      () => stores.settings.getState().setPollingInterval(5),
    );
    fireEvent.click(row('MyApp.zip'));
    history[0]!.status = reloaded;
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(bridge.calls.filter((call) => call.command === 'check_status')).toHaveLength(1);
    // A verdict ends the checks and reloads the history.
    expect(historyCalls(bridge)).toBe(check === 'InProgress' ? 1 : 2);
    expect(within(row('MyApp.zip')).getByText(badge)).toBeTruthy();
    // The detail pane shows the same badge.
    expect(screen.getAllByText(badge)).toHaveLength(2);
  });
});

describe('the refresh button', () => {
  const first = [submission('MyApp.zip', 'id-1', minutesAgo(1))];
  const second = [...first, submission('Next.zip', 'id-2', minutesAgo(2))];

  it.each([
    ['succeeds', (answer: Deferred<SubmissionSummary[]>) => answer.resolve(second), ['MyApp.zip', 'Next.zip']],
    ['fails', (answer: Deferred<SubmissionSummary[]>) => answer.reject('offline'), ['MyApp.zip']],
  ])('turns while the reload runs and is enabled again when it %s', async (_case, settleAnswer, names) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answer = deferred<SubmissionSummary[]>();
    let asked = 0;
    const { bridge } = await showHistory(first, {
      get_history: () => (asked++ === 0 ? first : answer.promise),
    });
    const button = screen.getByRole('button', { name: 'Refresh history' });
    const turning = () => button.querySelector('svg')!.classList.contains('submission-list__icon--turning');
    expect(button.getAttribute('title')).toBe('Refresh history');
    expect(turning()).toBe(false);
    fireEvent.click(button);
    expect(button).toHaveProperty('disabled', true);
    expect(turning()).toBe(true);
    fireEvent.click(button);
    expect(historyCalls(bridge)).toBe(2);

    settleAnswer(answer);
    await settle();
    expect(button).toHaveProperty('disabled', false);
    expect(turning()).toBe(false);
    expect(rowNames()).toEqual(names);
  });
});

describe('automatic refresh', () => {
  const history = [submission('MyApp.zip', 'id-1', minutesAgo(1))];
  const visibility = (state: DocumentVisibilityState) =>
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(state);

  it.each([
    { on: true, document: 'visible', event: 'a minute passes', reloads: 1 },
    { on: true, document: 'hidden', event: 'a minute passes', reloads: 0 },
    { on: false, document: 'visible', event: 'a minute passes', reloads: 0 },
    { on: true, document: 'visible', event: 'visibility changes', reloads: 1 },
    { on: true, document: 'hidden', event: 'visibility changes', reloads: 0 },
    { on: false, document: 'visible', event: 'visibility changes', reloads: 0 },
  ] as const)('setting $on, document $document, $event: $reloads reload', async (scenario) => {
    const { on, document: state, event, reloads } = scenario;
    const { bridge } = await showHistory(history, {}, () => stores.settings.getState().setAutoRefreshHistory(on));
    visibility(state);
    if (event === 'a minute passes') await act(() => vi.advanceTimersByTimeAsync(60_000));
    else act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await settle();
    expect(historyCalls(bridge) - 1).toBe(reloads);
  });

  it('stops when the setting is turned off and starts a fresh minute when it is turned on', async () => {
    const { bridge } = await showHistory(history);
    visibility('visible');
    const reloads = () => historyCalls(bridge) - 1;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    act(() => stores.settings.getState().setAutoRefreshHistory(false));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(reloads()).toBe(0);

    act(() => stores.settings.getState().setAutoRefreshHistory(true));
    await act(() => vi.advanceTimersByTimeAsync(59_999));
    expect(reloads()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(reloads()).toBe(1);
  });
});

describe('the detail pane', () => {
  const history = [
    submission('MyApp.zip', 'id-a', minutesAgo(1)),
    submission('Other.zip', 'id-b', minutesAgo(2)),
  ];

  it('offers the output file of a workflow run in Finder', async () => {
    const { bridge } = await showHistory(history, {}, () => {
      stores.submissions.getState().setActiveSubmission('id-a');
      stores.submissions.getState().setOutputPath('id-a', '/Users/me/Build/MyApp.zip');
    });
    expect(screen.getByText('Output:')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '/Users/me/Build/MyApp.zip' }));
    });
    expect(bridge.revealed).toEqual(['/Users/me/Build/MyApp.zip']);
    fireEvent.click(row('Other.zip'));
    expect(screen.queryByText('Output:')).toBeNull();
  });

  it('drops log answers for an earlier selection or an earlier showing of the screen', async () => {
    const answers = new Map<string, Deferred<NotarizationLog>[]>();
    const getLog = ({ submissionId }: { submissionId: string }) => {
      const answer = deferred<NotarizationLog>();
      answers.set(submissionId, [...(answers.get(submissionId) ?? []), answer]);
      return answer.promise;
    };
    const { bridge, view } = await showHistory(history, { get_log: getLog });
    const loading = () => screen.queryByRole('status', { name: 'Loading log' });

    fireEvent.click(row('MyApp.zip'));
    fireEvent.click(row('Other.zip'));
    expect(loading()).not.toBeNull();
    answers.get('id-a')![0]!.resolve(logOf('Log of MyApp'));
    await settle();
    expect(loading()).not.toBeNull();
    answers.get('id-b')![0]!.resolve(logOf('Log of Other'));
    await settle();
    expect(screen.getByText('Log of Other')).toBeTruthy();

    // Shown again with the remembered selection: fetched again, and the
    // answer to the earlier showing is not the one shown.
    fireEvent.click(row('MyApp.zip'));
    view.unmount();
    renderScreen(bridge);
    await settle();
    expect(detailHeading()).toBe('MyApp.zip');
    expect(answers.get('id-a')).toHaveLength(3);
    answers.get('id-a')![1]!.resolve(logOf('Stale log'));
    await settle();
    expect(loading()).not.toBeNull();
    answers.get('id-a')![2]!.reject('Failed to fetch log (HTTP 404)');
    await settle();
    expect(screen.getByText('Select a submission to view its log')).toBeTruthy();
    expect(screen.queryByText('Stale log')).toBeNull();
  });
});
