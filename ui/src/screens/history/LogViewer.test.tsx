import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeProvider, createFakeBridge, type LogIssue, type NotarizationLog } from '../../shared/bridge';
import { LogViewer } from './LogViewer';

function issue(severity: string, message: string, where: Partial<LogIssue> = {}): LogIssue {
  return { severity, message, path: null, architecture: null, ...where };
}

function logWith(issues: LogIssue[]): NotarizationLog {
  const status_summary = 'Archive contains critical validation errors';
  return { status: 'Invalid', status_summary, status_code: 4000, issues };
}

function show(log: NotarizationLog | null, loading = false) {
  const bridge = createFakeBridge();
  render(
    <BridgeProvider bridge={bridge}>
      <LogViewer log={log} loading={loading} />
    </BridgeProvider>,
  );
  return bridge;
}

const headings = () => screen.queryAllByRole('heading', { level: 3 }).map((heading) => heading.textContent);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the log viewer', () => {
  it('shows pulsing bars while loading and the hint when there is no log', () => {
    show(null, true);
    expect(screen.getByRole('status', { name: 'Loading log' }).children).toHaveLength(4);
    expect(screen.queryByText('Select a submission to view its log')).toBeNull();
    cleanup();
    show(null);
    expect(screen.getByText('Select a submission to view its log')).toBeTruthy();
  });

  it('heads the log with its summary and status, and reads "No issues found." without issues', () => {
    show({ status: 'Accepted', status_summary: 'Ready for distribution', status_code: 0, issues: [] });
    expect(screen.getByText('Ready for distribution')).toBeTruthy();
    expect(screen.getByText('Status: Accepted (code 0)')).toBeTruthy();
    expect(screen.getByText('No issues found.')).toBeTruthy();
    expect(headings()).toEqual([]);
  });

  it.each([
    {
      name: 'two warnings and one error: the error group first',
      issues: [issue('warning', 'w1'), issue('error', 'e1'), issue('warning', 'w2')],
      groups: ['ERROR (1)', 'WARNING (2)'],
      order: ['e1', 'w1', 'w2'],
    },
    {
      name: 'severities compared in lower case',
      issues: [issue('Error', 'e1'), issue('error', 'e2'), issue('INFO', 'i1')],
      groups: ['ERROR (2)', 'INFO (1)'],
      order: ['e1', 'e2', 'i1'],
    },
    {
      name: 'unknown severities after the known ones, in order of first appearance',
      issues: [
        issue('notice', 'n1'),
        issue('info', 'i1'),
        issue('debug', 'd1'),
        issue('Notice', 'n2'),
        issue('warning', 'w1'),
      ],
      groups: ['WARNING (1)', 'INFO (1)', 'NOTICE (2)', 'DEBUG (1)'],
      order: ['w1', 'i1', 'n1', 'n2', 'd1'],
    },
  ])('groups issues by severity: $name', ({ issues, groups, order }) => {
    show(logWith(issues));
    expect(headings()).toEqual(groups);
    expect(screen.getAllByText(/^[ewind]\d$/).map((message) => message.textContent)).toEqual(order);
  });

  it('marks each severity and shows where an issue is', () => {
    show(
      logWith([
        issue('error', 'bad', { path: 'MyApp.app/Contents/MacOS/MyApp', architecture: 'arm64' }),
        issue('warning', 'odd', { architecture: 'x86_64' }),
        issue('info', 'fyi'),
        issue('other', 'misc', { path: 'MyApp.app/Contents/Info.plist' }),
      ]),
    );
    const box = (message: string) => screen.getByText(message).closest('.log-viewer__issue') as HTMLElement;
    expect(box('bad').textContent).toBe('✖badMyApp.app/Contents/MacOS/MyApparm64');
    expect(box('odd').textContent).toBe('⚠oddx86_64');
    expect(box('fyi').textContent).toBe('ℹfyi');
    expect(box('misc').textContent).toBe('•miscMyApp.app/Contents/Info.plist');
  });

  it.each([
    [
      'The executable does not have the hardened runtime enabled.',
      'Enable Hardened Runtime in Xcode → Signing & Capabilities.',
    ],
    ['The signature of the binary is invalid.', 'Ensure your app is signed with a Developer ID certificate.'],
    [
      'The signature of the binary is invalid. The executable does not have the hardened runtime enabled.',
      'Ensure your app is signed with a Developer ID certificate.',
    ],
    ['the signature of the binary is invalid.', null],
  ])('hints at a fix for %j', (message, hint) => {
    show(logWith([issue('error', message)]));
    const box = screen.getByText(message).closest('.log-viewer__issue') as HTMLElement;
    if (hint === null) {
      expect(within(box).queryByText('Fix:')).toBeNull();
    } else {
      expect(within(box).getByText('Fix:').parentElement!.textContent).toBe(`Fix: ${hint}`);
    }
  });

  it('copies the log as indented JSON, reads "Copied!" for 2 s, and shows the same text under "Raw JSON"', async () => {
    const log = logWith([issue('error', 'bad', { path: 'a/b' })]);
    const expected = JSON.stringify(log, null, 2);
    const bridge = show(log);
    const raw = screen.getByText('Raw JSON').closest('details')!;
    expect(raw.open).toBe(false);
    expect(raw.querySelector('pre')!.textContent).toBe(expected);

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copy Raw JSON' }));
    });
    expect(bridge.clipboard).toEqual([expected]);
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copy Raw JSON' })).toBeTruthy();
  });

  it('shows and copies the log exactly as the service sent it when the core passes it along', async () => {
    // Key order, spacing and members the parsed log leaves out all stay.
    const sent =
      '{"statusSummary": "Archive contains critical validation errors",\n  "jobId":"j-1", "status":"Invalid"}';
    const bridge = show({ ...logWith([issue('error', 'bad')]), raw_text: sent });
    expect(screen.getByText('Raw JSON').closest('details')!.querySelector('pre')!.textContent).toBe(sent);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copy Raw JSON' }));
    });
    expect(bridge.clipboard).toEqual([sent]);
    // The other views still read the parsed members.
    expect(screen.getByText('bad')).toBeTruthy();
  });
});
