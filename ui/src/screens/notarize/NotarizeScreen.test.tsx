import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../app/App';
import {
  createFakeBridge,
  type FakeHandlers,
  type FileDragEvent,
  type SentFile,
  type SubmissionSummary,
} from '../../shared/bridge';
import { unsendableFileText } from './notarizeFiles';
import { deferred, type Deferred } from '../../shared/bridge/testing';
import type { AppStores } from '../../shared/stores';
import { createTestStores } from '../../shared/stores/testing';

const dropZone = '📦Drop .app, .dmg, .zip, or .pkg to notarizeor click to browse';
const unsupported = 'Unsupported file type. Drop .app, .dmg, .zip, or .pkg.';
const fileCard = (name: string) => `📁${name}Submit for NotarizationClear`;
// The progress card: its line, the file (with its size once counted), then the rest.
const progress = (line: string, file: string, rest: string) => `${line}${file}${rest}`;

const enter: FileDragEvent = { type: 'enter', paths: [] };
const leave: FileDragEvent = { type: 'leave' };
const drop = (...paths: string[]): FileDragEvent => ({ type: 'drop', paths });

let stores: AppStores | undefined;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  window.history.replaceState(null, '', '/');
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  stores?.tracking.dispose();
  stores = undefined;
  consoleError.mockRestore();
  vi.useRealTimers();
});

// The whole UI over a notary whose uploads answer when the test says and
// whose status checks answer InProgress until the test sets a verdict.
function setUp(handlers: FakeHandlers = {}) {
  const uploads: Deferred<string>[] = [];
  const history: SubmissionSummary[] = [];
  const verdicts = new Map<string, string>();
  const bridge = createFakeBridge({
    // An active key, so the screen has nothing to say about keys.
    list_credentials: () => [{ key_id: 'K1', issuer_id: 'i', label: 'CI', is_active: true }],
    get_history: () => history.map((entry) => ({ ...entry })),
    submit_for_notarization: () => {
      const upload = deferred<string>();
      uploads.push(upload);
      return upload.promise;
    },
    check_status: ({ submissionId }) => verdicts.get(submissionId) ?? 'InProgress',
    ...handlers,
  });
  // Counts the drag subscriptions still open.
  let subscriptions = 0;
  const subscribe = bridge.onFileDrag;
  bridge.onFileDrag = (listener) => {
    const unsubscribe = subscribe(listener);
    subscriptions += 1;
    return () => {
      subscriptions -= 1;
      unsubscribe();
    };
  };
  stores = createTestStores(bridge);
  render(<App bridge={bridge} stores={stores} />);
  return {
    bridge,
    uploads,
    subscriptions: () => subscriptions,
    // Answers upload number `index` with `id`; the history lists it from then on.
    async uploaded(index: number, id: string, name: string) {
      history.unshift({ id, name, status: 'InProgress', created_date: '2026-12-15T08:00:00.000Z' });
      uploads[index]!.resolve(id);
      await seconds(0);
    },
    verdict(id: string, status: string) {
      verdicts.set(id, status);
      for (const entry of history) if (entry.id === id) entry.status = status;
    },
  };
}

async function seconds(count: number) {
  await act(() => vi.advanceTimersByTimeAsync(count * 1000));
}

function drag(bridge: ReturnType<typeof setUp>['bridge'], ...events: FileDragEvent[]) {
  for (const event of events) act(() => bridge.emitFileDrag(event));
}

function content() {
  return screen.getByRole('main').textContent;
}

function highlighted() {
  return screen.queryByRole('button', { name: /Drop \.app/ })?.classList.contains('drop-zone--dragover') ?? false;
}

function press(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
}

describe('choosing a file', () => {
  it.each([
    ['three files at once: the first only', [drop('/w/First.app', '/w/B.dmg', '/w/C.zip')], fileCard('First.app'), false],
    ['an upper-case extension', [drop('/w/Tool.PKG')], fileCard('Tool.PKG'), false],
    ['a folder of another type', [drop('/w/Bundle.framework')], dropZone + unsupported, false],
    ['an empty list', [drop()], dropZone, false],
    ['a good file after a refused one', [drop('/w/x.txt'), drop('/w/a.zip')], fileCard('a.zip'), false],
    ['a refused file on the file card', [drop('/w/a.zip'), drop('/w/x.txt')], dropZone + unsupported, false],
    ['enter on the drop zone', [enter], dropZone, true],
    ['enter then leave', [enter, leave], dropZone, false],
    ['a drop while highlighted', [enter, drop('/Users/me/Very-Long-Name.dmg')], fileCard('Very-Long-Name.dmg'), false],
    ['enter and leave while the file card is shown', [drop('/w/a.zip'), enter, leave], fileCard('a.zip'), false],
  ])('%s', (_, events, shown, isHighlighted) => {
    const { bridge } = setUp();
    drag(bridge, ...events);
    expect(content()).toBe(shown);
    expect(highlighted()).toBe(isHighlighted);
  });

  it.each([
    ['a .zip file is sent, chosen, and discarded once the core has it', 'Dropped.zip', null],
    ['an .app folder is refused before anything is sent', 'Bundle.app', 'Only a .zip, .dmg or .pkg file'],
    ['a file the server refuses says why', 'Huge.dmg', 'Huge.dmg was not sent: The file is larger than'],
  ])('in a browser, %s', async (_, name, refusal) => {
    const { bridge, uploaded } = setUp();
    const sending = deferred<SentFile>();
    const discarded: string[] = [];
    const sendFile = vi.fn((_file: File, onProgress?: (sent: number, total: number) => void) => {
      onProgress?.(1, 3);
      return sending.promise;
    });
    bridge.sendFile = sendFile;
    const received = `/tmp/tollimerra-uploads-1/2/${name}`;
    act(() => bridge.emitFileDrag({ type: 'drop', paths: [], files: [new File(['abc'], name)] }));
    if (name === 'Bundle.app') {
      expect(content()).toBe(dropZone + unsendableFileText);
      expect(sendFile).not.toHaveBeenCalled();
      return;
    }
    expect(content()).toBe(`Sending to Tollimerra...${name} · 3 bytes`);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('33');
    if (refusal !== null) {
      await act(async () => sending.reject(new Error('The file is larger than the 4 GiB that can be sent from the browser')));
      expect(content()).toContain(refusal);
      return;
    }
    await act(async () => sending.resolve({ path: received, discard: async () => void discarded.push(received) }));
    expect(content()).toBe(fileCard(name));
    press('Submit for Notarization');
    expect(bridge.calls).toContainEqual({ command: 'submit_for_notarization', args: { filePath: received } });
    expect(discarded).toEqual([]);
    await uploaded(0, 'sub-1', name);
    expect(discarded).toEqual([received]);
  });

  // `tollimerra FILE` and the file manager's "Open with": the file is chosen
  // on this screen from any screen, and a file the window was started with
  // waits for the page to listen.
  it.each([
    ['from the Notarize screen', '/', ['/w/Opened.dmg'], fileCard('Opened.dmg')],
    ['from the Settings screen', '/settings', ['/w/Tool.pkg'], fileCard('Tool.pkg')],
    ['the second of two openings', '/history', ['/w/a.zip', '/w/b.zip'], fileCard('b.zip')],
    ['a file of another type', '/', ['/w/notes.txt'], dropZone + unsupported],
  ])('opens a file %s', async (_, start, paths, shown) => {
    window.history.replaceState(null, '', start);
    const { bridge } = setUp();
    for (const path of paths) act(() => bridge.emitOpenedFile(path));
    await seconds(0);
    expect(screen.getByRole('link', { name: 'Notarize' }).className).toContain('active');
    expect(content()).toBe(shown);
  });

  it('chooses a file that was opened before the page listened', async () => {
    const bridge = createFakeBridge({ list_credentials: () => [] });
    bridge.emitOpenedFile('/w/Early.app');
    stores = createTestStores(bridge);
    render(<App bridge={bridge} stores={stores} />);
    await seconds(0);
    expect(screen.getByRole('main').textContent).toContain(fileCard('Early.app'));
  });

  it.each([
    ['a chosen file (click)', 'click', '/w/Chosen.dmg', dropZone + unsupported, fileCard('Chosen.dmg')],
    ['a cancelled dialog (Enter)', '{Enter}', null, dropZone + unsupported, dropZone + unsupported],
    // A typed path the bridge refuses: the reason is shown.
    ['a refused path (Space)', ' ', 'No such file: /w/Gone.zip', dropZone, dropZone + 'No such file: /w/Gone.zip'],
  ] as const)('browses: %s', async (_, how, answer, before, after) => {
    const { bridge } = setUp();
    const user = userEvent.setup({ delay: null });
    const openFile = vi.spyOn(bridge, 'openFile');
    if (answer?.startsWith('No such file')) openFile.mockRejectedValueOnce(answer);
    else bridge.fileDialogAnswer = answer;
    if (before !== dropZone) drag(bridge, drop('/w/x.txt'));
    expect(content()).toBe(before);
    const zone = screen.getByRole('button', { name: /Drop \.app/ });
    zone.focus();
    // The testing library settles its wrapper on a timer: let it run.
    const acted = how === 'click' ? user.click(zone) : user.keyboard(how);
    await seconds(0);
    await acted;
    expect(openFile).toHaveBeenCalledWith({
      filter: { name: 'Notarizable files', extensions: ['app', 'dmg', 'zip', 'pkg'] },
    });
    expect(content()).toBe(after);
  });
});

describe('submitting', () => {
  const accepted = '✔Acceptedsub-1My App.appStapleSave log…View LogSubmit Another';
  const invalid = '✘InvalidApple rejected the submission. The log says why.sub-1My App.appView LogSubmit Another';
  it.each([
    // After the verdict: the card, what the user does, where that leads, what the screen shows then.
    ['Accepted', accepted, true, 'View Log', '/history', null],
    ['Invalid', invalid, false, 'View Log', '/history', null],
    ['Invalid', invalid, false, 'Submit Another', '/', dropZone],
    ['Accepted', accepted, true, 'a drop', '/', fileCard('Next.zip')],
  ] as const)('shows the upload, the wait and the verdict %s, then %s', async (status, card, border, then, path, after) => {
    const { bridge, uploaded, verdict } = setUp();
    drag(bridge, drop('/Users/me/My App.app'));
    press('Submit for Notarization');
    expect(content()).toBe(progress('Uploading...', 'My App.app', '0s'));
    expect(screen.getByRole('progressbar', { name: 'Uploading...' })).toBeTruthy();
    await seconds(3);
    expect(bridge.calls).toContainEqual({
      command: 'submit_for_notarization',
      args: { filePath: '/Users/me/My App.app' },
    });
    await uploaded(0, 'sub-1', 'My App.app');
    expect(content()).toBe(progress('Waiting for Apple...', 'My App.app', '3s'));

    verdict('sub-1', status);
    await seconds(15);
    expect(content()).toBe(card);
    const region = screen.getByRole('region', { name: 'Result' });
    expect(region.classList.contains('result-card--accepted')).toBe(border);
    // The first button is the one to press: Staple once accepted, the log once refused.
    expect(region.querySelector('button')!.textContent).toBe(status === 'Accepted' ? 'Staple' : 'View Log');
    expect(region.querySelector('.button--primary')).toBe(region.querySelector('button'));
    // Neither the elapsed time nor the status checks run on.
    expect(vi.getTimerCount()).toBe(0);

    if (then === 'a drop') drag(bridge, drop('/w/Next.zip'));
    else press(then);
    expect(window.location.pathname).toBe(path);
    if (after !== null) expect(content()).toBe(after);
    // The log opens on this submission.
    if (then === 'View Log') expect(stores!.submissions.getState().activeSubmissionId).toBe('sub-1');
  });

  it.each([
    ['/w/Tool.zip', false],
    ['/w/Tool.DMG', true],
    ['/w/Tool.pkg', true],
    ['/w/Tool.app', true],
  ])('offers Staple for %s: %s', async (path, offered) => {
    const { bridge, uploaded, verdict } = setUp();
    drag(bridge, drop(path));
    press('Submit for Notarization');
    await uploaded(0, 'sub-1', 'Tool');
    verdict('sub-1', 'Accepted');
    await seconds(15);
    expect(screen.queryByRole('button', { name: 'Staple' }) !== null).toBe(offered);
    expect(screen.getByRole('button', { name: 'Save log…' })).toBeTruthy();
  });

  it.each([
    ['Staple', {}, 'Ticket stapled to Tool.dmg'],
    ['Staple', { staple: () => { throw 'The staple and validate action failed! Error 65.'; } }, 'Stapling failed: The staple and validate action failed! Error 65.'],
    ['Save log…', {}, 'Log saved as Tool-notarization-log.json'],
    ['Save log…', { get_log: () => { throw 'HTTP 404'; } }, 'Saving the log failed: HTTP 404'],
  ] as [string, FakeHandlers, string][])('%s on an accepted card says what came of it', async (action, handlers, said) => {
    const saved: { name: string; text: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ name: this.download, text: this.href });
    });
    URL.createObjectURL = vi.fn(() => 'blob:log');
    URL.revokeObjectURL = vi.fn();
    const log = { status: 'Accepted', status_summary: 'Ready for distribution', status_code: 0, issues: [] };
    const { bridge, uploaded, verdict } = setUp({ staple: () => null, get_log: () => log, ...handlers });
    drag(bridge, drop('/w/Tool.dmg'));
    press('Submit for Notarization');
    await uploaded(0, 'sub-1', 'Tool.dmg');
    verdict('sub-1', 'Accepted');
    await seconds(15);
    press(action);
    await seconds(0);
    expect(screen.getByText(said)).toBeTruthy();
    if (action === 'Staple') expect(bridge.calls).toContainEqual({ command: 'staple', args: { appPath: '/w/Tool.dmg' } });
    const success = !said.includes('failed');
    expect(saved).toEqual(action === 'Save log…' && success ? [{ name: 'Tool-notarization-log.json', text: 'blob:log' }] : []);
    if (saved.length > 0) expect(URL.createObjectURL).toHaveBeenCalledWith(expect.any(Blob));
  });

  it('says a quiet upload is stalled instead of showing a stale rate, and takes it back when bytes come', async () => {
    const { bridge } = setUp();
    const path = '/w/Big.zip';
    const sent = (done: number) =>
      act(() => bridge.emitProgress({ kind: 'submission', file_path: path, phase: 'uploading', bytes_done: done, bytes_total: 1_000_000 }));
    drag(bridge, drop(path));
    press('Submit for Notarization');
    sent(0);
    await seconds(2);
    sent(200_000);
    const file = 'Big.zip · 1.0 MB';
    expect(content()).toBe(progress('Uploading...', file, '20%100.0 kB/s8s left2s'));
    await seconds(4);
    expect(content()).toBe(progress('Uploading...', file, '20%100.0 kB/s8s left6s'));
    await seconds(1);
    expect(content()).toBe(progress('Upload stalled', file, '20%No data sent for 5s7s'));
    await seconds(3);
    expect(screen.getByRole('status').textContent).toBe('No data sent for 8s');
    sent(300_000);
    expect(content()).toBe(progress('Uploading...', file, '30%30.0 kB/s24s left10s'));
  });

  it('names the phase while archiving and hashing, then fills the bar with the share uploaded, the rate and the time left', async () => {
    const { bridge, uploaded } = setUp();
    const path = '/Users/me/My App.app';
    const event = (phase: 'archiving' | 'hashing' | 'uploading', done: number, total: number) =>
      act(() => bridge.emitProgress({ kind: 'submission', file_path: path, phase, bytes_done: done, bytes_total: total }));
    const big = 'My App.app · 200.0 MB';
    drag(bridge, drop(path));
    press('Submit for Notarization');
    const bar = () => screen.getByRole('progressbar');

    event('archiving', 0, 0);
    expect(content()).toBe(progress('Uploading...', 'My App.app', 'Archiving...0s'));
    expect(bar().getAttribute('aria-valuenow')).toBeNull();
    event('hashing', 40_000_000, 200_000_000);
    expect(content()).toBe(progress('Uploading...', big, 'Hashing...0s'));
    // Another file's progress is not this submission's.
    act(() =>
      bridge.emitProgress({ kind: 'submission', file_path: '/w/Other.zip', phase: 'uploading', bytes_done: 5, bytes_total: 10 }),
    );
    expect(content()).toBe(progress('Uploading...', big, 'Hashing...0s'));

    event('uploading', 0, 200_000_000);
    expect(bar().getAttribute('aria-valuenow')).toBe('0');
    expect(content()).toBe(progress('Uploading...', big, '0%0s'));
    await seconds(2);
    event('uploading', 50_000_000, 200_000_000);
    expect(bar().getAttribute('aria-valuenow')).toBe('25');
    expect(content()).toBe(progress('Uploading...', big, '25%25.0 MB/s6s left2s'));
    await seconds(8);
    event('uploading', 200_000_000, 200_000_000);
    expect(bar().getAttribute('aria-valuenow')).toBe('100');
    expect(content()).toBe(progress('Uploading...', big, '100%20.0 MB/s10s'));

    await uploaded(0, 'sub-1', 'My App.app');
    expect(content()).toBe(progress('Waiting for Apple...', big, '10s'));
    expect(bar().getAttribute('aria-valuenow')).toBeNull();
  });

  it('shows a failed upload under the file card and submits again at once, counting from 0s', async () => {
    const { bridge, uploads } = setUp();
    const failure = 'Upload failed: 名前 "quoted"';
    drag(bridge, drop('/w/Tool.pkg'));
    press('Submit for Notarization');
    await seconds(7);
    uploads[0]!.reject(failure);
    await seconds(0);
    expect(content()).toBe(fileCard('Tool.pkg') + failure);
    press('Submit for Notarization');
    expect(content()).toBe(progress('Uploading...', 'Tool.pkg', '0s'));
    await seconds(1);
    expect(content()).toBe(progress('Uploading...', 'Tool.pkg', '1s'));
    expect(uploads).toHaveLength(2);
  });

  it.each([
    ['another file', '/w/B.zip'],
    ['the same file again', '/w/A.zip'],
  ])('ignores the identifier of an earlier upload after dropping %s', async (_, second) => {
    const { bridge, uploaded, verdict } = setUp();
    drag(bridge, drop('/w/A.zip'));
    press('Submit for Notarization');
    drag(bridge, drop(second));
    const secondName = second.slice(3);
    expect(content()).toBe(fileCard(secondName));
    press('Submit for Notarization');
    await seconds(2);
    await uploaded(0, 'old', 'A.zip');
    expect(content()).toBe(progress('Uploading...', secondName, '2s'));
    await uploaded(1, 'new', secondName);
    expect(content()).toBe(progress('Waiting for Apple...', secondName, '2s'));
    // The earlier submission ends first and is announced, but not shown.
    verdict('old', 'Accepted');
    await seconds(15);
    expect(content()).toBe(progress('Waiting for Apple...', secondName, '17s'));
    expect(bridge.shown).toEqual([{ title: 'Notarization accepted', body: 'A.zip is now Accepted.' }]);
    verdict('new', 'Invalid');
    await seconds(15);
    expect(content()).toBe(
      `✘InvalidApple rejected the submission. The log says why.new${secondName}View LogSubmit Another`,
    );
  });

  it('writes the elapsed time as seconds, then minutes and seconds', async () => {
    const { bridge } = setUp();
    drag(bridge, drop('/w/A.zip'));
    press('Submit for Notarization');
    let elapsed = 0;
    for (const [at, shown] of [
      [45, '45s'],
      [59, '59s'],
      [60, '1m 0s'],
      [125, '2m 5s'],
    ] as const) {
      await seconds(at - elapsed);
      elapsed = at;
      expect(screen.getByRole('timer').textContent).toBe(shown);
    }
  });

  it('starts afresh after leaving during the wait and coming back; the submission is still followed', async () => {
    const { bridge, uploaded, verdict, subscriptions } = setUp();
    expect(subscriptions()).toBe(1);
    expect(bridge.calls).toContainEqual({ command: 'get_history', args: {} });
    drag(bridge, drop('/w/A.zip'));
    press('Submit for Notarization');
    await uploaded(0, 'sub-9', 'A.zip');
    expect(content()).toBe(progress('Waiting for Apple...', 'A.zip', '0s'));
    fireEvent.click(screen.getByRole('link', { name: 'History' }));
    expect(subscriptions()).toBe(0);
    fireEvent.click(screen.getByRole('link', { name: 'Notarize' }));
    expect(subscriptions()).toBe(1);
    expect(content()).toBe(dropZone);
    verdict('sub-9', 'Accepted');
    await seconds(15);
    expect(content()).toBe(dropZone);
    expect(bridge.shown).toEqual([{ title: 'Notarization accepted', body: 'A.zip is now Accepted.' }]);
  });
});
