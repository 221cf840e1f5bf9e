import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Link, MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeProvider, createFakeBridge, type FakeHandlers, type WorkflowResult } from '../../shared/bridge';
import { deferred } from '../../shared/bridge/testing';
import { AppStoresProvider } from '../../shared/stores';
import { WorkflowsScreen } from './WorkflowsScreen';
import { createTestStores } from '../../shared/stores/testing';

const appPath = '/Users/dev/Build/Widget.app';
const identities = ['Developer ID Application: Dev One (TEAM1)', 'Developer ID Application: Dev Two (TEAM2)'];
const cardNames = ['Full Pipeline', 'Sign & Notarize', 'Notarize Only', 'Re-staple'];
type Card = (typeof cardNames)[number];

function outcome(fields: Partial<WorkflowResult>): WorkflowResult {
  return {
    success: true,
    preset: 'quick',
    steps: [],
    submission_id: null,
    output_path: null,
    total_duration_ms: 0,
    ...fields,
  };
}

// A preset card is named by all it shows, its preset's name first.
const presetName = (card: string) => new RegExp(`^${card.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`);

// The screen inside the shared stores, with a second route to leave it for.
function setup(handlers: FakeHandlers = {}, dialogAnswer: string | null = appPath) {
  const bridge = createFakeBridge({ list_signing_identities: () => identities, ...handlers });
  bridge.fileDialogAnswer = dialogAnswer;
  const stores = createTestStores(bridge);
  render(
    <BridgeProvider bridge={bridge}>
      <AppStoresProvider stores={stores}>
        <MemoryRouter initialEntries={['/workflows']}>
          <Link to="/history">away</Link>
          <Link to="/workflows">back</Link>
          <Routes>
            <Route path="/workflows" element={<WorkflowsScreen />} />
            <Route path="/history" element={<p>History page</p>} />
          </Routes>
        </MemoryRouter>
      </AppStoresProvider>
    </BridgeProvider>,
  );
  return { bridge, stores, user: userEvent.setup() };
}

type Setup = ReturnType<typeof setup>;

async function chooseFile({ user }: Setup) {
  await user.click(screen.getByRole('button', { name: 'Browse' }));
  await screen.findByDisplayValue(appPath);
}

async function choose(setupResult: Setup, card: Card) {
  await setupResult.user.click(screen.getByRole('button', { name: presetName(card) }));
  await waitFor(() => expect(screen.queryByText('Loading identities...')).toBeNull());
}

function runButton() {
  return screen.getByRole('button', { name: /^(Run|Running\.\.\.)$/ });
}

function stepMarks() {
  return within(screen.getByRole('list', { name: 'Steps' }))
    .getAllByRole('listitem')
    .map((item) => `${item.dataset.step}:${item.dataset.status}`);
}

function runArgs(bridge: Setup['bridge']) {
  return bridge.calls.filter((call) => call.command === 'run_workflow').map((call) => call.args);
}

function identityLoads(bridge: Setup['bridge']) {
  return bridge.calls.filter((call) => call.command === 'list_signing_identities').length;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('choosing a file, a preset and an identity', () => {
  it('starts with nothing chosen; Browse asks for one notarizable file; cancel and drops change nothing', async () => {
    const setupResult = setup();
    const { bridge, user } = setupResult;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const openFile = vi.spyOn(bridge, 'openFile');
    const field = screen.getByPlaceholderText('Select a file to process...');
    expect(field).toHaveProperty('readOnly', true);
    const cards = within(screen.getByRole('group', { name: 'Preset' })).getAllByRole('button');
    expect(cards.map((card) => card.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'false', 'false']);
    expect(cardNames.map((name) => screen.getByRole('button', { name: presetName(name) }).textContent)).toEqual([
      'Full PipelineSign, notarize, staple, and zip — ready to distributeSignNotarizeWait for verdictStapleZipVerify',
      'Sign & NotarizeSign and submit, no staplingSignNotarizeWait for verdict',
      'Notarize OnlySubmit an already-signed appNotarizeWait for verdict',
      'Re-stapleStaple an already-notarized appStapleVerify',
    ]);
    expect(runButton()).toHaveProperty('disabled', true);

    await chooseFile(setupResult);
    expect(openFile).toHaveBeenCalledWith({
      filter: { name: 'Notarizable files', extensions: ['app', 'dmg', 'zip', 'pkg'] },
    });
    bridge.fileDialogAnswer = null;
    await user.click(screen.getByRole('button', { name: 'Browse' }));
    openFile.mockRejectedValueOnce('Dialog unavailable');
    await user.click(screen.getByRole('button', { name: 'Browse' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Browse failed:', 'Dialog unavailable'));
    act(() => bridge.emitFileDrag({ type: 'drop', paths: ['/Users/dev/Other.dmg'] }));
    expect(field).toHaveProperty('value', appPath);

    await user.click(screen.getByRole('button', { name: presetName('Re-staple') }));
    expect(screen.getByRole('button', { name: presetName('Re-staple') }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: presetName('Full Pipeline') }).getAttribute('aria-pressed')).toBe('false');
  });

  it.each([
    ['/Users/dev/Widget.DMG', 'Full Pipeline', true],
    ['/Users/dev/Widget.dmg', 'Sign & Notarize', true],
    ['/Users/dev/Widget.DMG', 'Notarize Only', false],
    ['/Users/dev/Widget.dmg', 'Re-staple', false],
    ['/Users/dev/Widget.app', 'Full Pipeline', false],
  ] as const)('with %s and %s the .dmg tip shows: %s', async (path, card, shown) => {
    const setupResult = setup({}, path);
    await setupResult.user.click(screen.getByRole('button', { name: 'Browse' }));
    await screen.findByDisplayValue(path);
    await choose(setupResult, card);
    const tip =
      'Tip: For signing, select the .app bundle instead of the .dmg. ' +
      'The Full Pipeline will create a distribution zip after signing and stapling.';
    expect(screen.queryByText(tip) !== null).toBe(shown);
  });

  it.each([
    ['no file', false, 'Notarize Only', identities, false],
    ['no preset', true, null, identities, false],
    ['quick without identities', true, 'Notarize Only', [], true],
    ['restaple without identities', true, 'Re-staple', [], true],
    ['full without identities', true, 'Full Pipeline', [], false],
    ['sign_and_notarize without identities', true, 'Sign & Notarize', [], false],
    ['full with an identity', true, 'Full Pipeline', identities, true],
  ] as const)('Run with %s: enabled %s', async (_case, withFile, card, list, enabled) => {
    const setupResult = setup({ list_signing_identities: () => [...list] });
    if (withFile) await chooseFile(setupResult);
    if (card) await choose(setupResult, card);
    expect(runButton()).toHaveProperty('disabled', !enabled);
    const signs = card === 'Full Pipeline' || card === 'Sign & Notarize';
    expect(screen.queryByText('Signing Identity') !== null).toBe(signs);
    expect(screen.queryByText(/^No Developer ID certificates found/) !== null).toBe(signs && list.length === 0);
  });

  it('loads identities only on a change from a preset that does not sign, keeping the chosen one', async () => {
    const answers = [deferred<string[]>(), deferred<string[]>()];
    const setupResult = setup({ list_signing_identities: () => answers[identityLoads(bridge) - 1]!.promise });
    const { bridge, user } = setupResult;
    await user.click(screen.getByRole('button', { name: presetName('Full Pipeline') }));
    expect(screen.getByText('Loading identities...')).toBeTruthy();
    await act(async () => answers[0]!.resolve(identities));
    const select = screen.getByRole('combobox', { name: 'Signing Identity' });
    expect(within(select).getAllByRole('option').map((option) => option.textContent)).toEqual(identities);
    expect(select).toHaveProperty('value', identities[0]);
    await user.selectOptions(select, identities[1]!);

    for (const card of ['Sign & Notarize', 'Full Pipeline', 'Full Pipeline', 'Notarize Only'] as const) {
      await user.click(screen.getByRole('button', { name: presetName(card) }));
    }
    expect(identityLoads(bridge)).toBe(1);
    expect(screen.queryByText('Signing Identity')).toBeNull();

    await user.click(screen.getByRole('button', { name: presetName('Sign & Notarize') }));
    expect(identityLoads(bridge)).toBe(2);
    await act(async () => answers[1]!.resolve(['Developer ID Application: New (TEAM3)', ...identities]));
    expect(screen.getByRole('combobox', { name: 'Signing Identity' })).toHaveProperty('value', identities[1]);
  });

  it('a failed first load reads as no certificates; a failed reload keeps the list', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: (() => string[])[] = [
      () => {
        throw 'security: keychain locked';
      },
      () => identities,
      () => {
        throw 'security: timed out';
      },
    ];
    const setupResult = setup({ list_signing_identities: () => answers[identityLoads(bridge) - 1]!() });
    const { bridge } = setupResult;
    await choose(setupResult, 'Full Pipeline');
    expect(
      screen.getByText('No Developer ID certificates found. Install one from your Apple Developer account.'),
    ).toBeTruthy();
    expect(error).toHaveBeenCalledWith('Failed to list signing identities:', 'security: keychain locked');
    for (const card of ['Re-staple', 'Full Pipeline', 'Re-staple', 'Sign & Notarize'] as const) {
      await choose(setupResult, card);
    }
    expect(identityLoads(bridge)).toBe(3);
    expect(error).toHaveBeenCalledWith('Failed to list signing identities:', 'security: timed out');
    expect(screen.getByRole('combobox', { name: 'Signing Identity' })).toHaveProperty('value', identities[0]);
  });

  it.each([
    [['Full Pipeline'], 'full', identities[0]],
    [['Sign & Notarize'], 'sign_and_notarize', identities[0]],
    [['Full Pipeline', 'Notarize Only'], 'quick', ''],
    [['Sign & Notarize', 'Re-staple'], 'restaple', ''],
  ] as const)('after %j run_workflow gets preset %s and identity "%s"', async (cards, preset, identity) => {
    const setupResult = setup({ run_workflow: () => outcome({ preset }) });
    await chooseFile(setupResult);
    for (const card of cards) await choose(setupResult, card);
    await setupResult.user.click(runButton());
    expect(runArgs(setupResult.bridge)).toEqual([{ filePath: appPath, preset, signingIdentity: identity }]);
  });
});

describe('running a workflow', () => {
  it('shows the placeholder while the command runs, also after leaving the screen and coming back', async () => {
    const run = deferred<WorkflowResult>();
    const setupResult = setup({ run_workflow: () => run.promise });
    const { bridge, user } = setupResult;
    await chooseFile(setupResult);
    await choose(setupResult, 'Sign & Notarize');
    await user.click(runButton());

    const placeholder = ['CodeSign:running', 'Notarize:pending', 'PollUntilDone:pending'];
    const expectPlaceholder = () => {
      expect(runButton().textContent).toBe('Running...');
      expect(runButton()).toHaveProperty('disabled', true);
      expect(stepMarks()).toEqual(placeholder);
      expect(screen.queryByText(/^Total:/)).toBeNull();
      expect(screen.queryByRole('button', { name: 'Run Again' })).toBeNull();
    };
    expectPlaceholder();
    await user.click(screen.getByRole('link', { name: 'away' }));
    expect(screen.getByText('History page')).toBeTruthy();
    await user.click(screen.getByRole('link', { name: 'back' }));
    expectPlaceholder();
    // The choices start afresh; the run does not.
    expect(screen.getByPlaceholderText('Select a file to process...')).toHaveProperty('value', '');
    expect(screen.queryByRole('button', { pressed: true })).toBeNull();

    await act(async () =>
      run.resolve(
        outcome({
          preset: 'sign_and_notarize',
          steps: [
            { step: 'CodeSign', status: 'completed', duration_ms: 999, error: null },
            { step: 'Notarize', status: 'completed', duration_ms: 1000, error: null },
            { step: 'PollUntilDone', status: 'completed', duration_ms: 12_345, error: null },
          ],
          total_duration_ms: 14_344,
        }),
      ),
    );
    expect(stepMarks()).toEqual(['CodeSign:completed', 'Notarize:completed', 'PollUntilDone:completed']);
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      '✓Sign999ms',
      '✓Notarize1.0s',
      '✓Wait for verdict12.3s',
    ]);
    expect(screen.getByText('Total: 14.3s')).toBeTruthy();
    expect(screen.getByText('Workflow completed successfully')).toBeTruthy();
    expect(runButton()).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('button', { name: 'Run Again' }));
    expect(runArgs(bridge)).toHaveLength(1);
  });

  it('marks each step as the core reports it started and finished, then shows the answer', async () => {
    const run = deferred<WorkflowResult>();
    const setupResult = setup({ run_workflow: () => run.promise });
    const { bridge, user } = setupResult;
    await chooseFile(setupResult);
    await choose(setupResult, 'Full Pipeline');
    await user.click(runButton());
    const step = (name: 'CodeSign' | 'Notarize' | 'PollUntilDone', preset = 'full', file_path = appPath) => ({
      started: () =>
        act(() => bridge.emitProgress({ kind: 'workflow', file_path, preset, step: name, state: 'started' })),
      finished: (status: 'completed' | 'failed', duration_ms: number, error: string | null = null) =>
        act(() =>
          bridge.emitProgress({
            kind: 'workflow',
            file_path,
            preset,
            step: name,
            state: 'finished',
            result: { step: name, status, duration_ms, error },
          }),
        ),
    });
    const rest = ['Staple:pending', 'CreateZip:pending', 'Verify:pending'];

    step('CodeSign').started();
    expect(stepMarks()).toEqual(['CodeSign:running', 'Notarize:pending', 'PollUntilDone:pending', ...rest]);
    step('CodeSign').finished('completed', 850);
    expect(stepMarks()).toEqual(['CodeSign:completed', 'Notarize:running', 'PollUntilDone:pending', ...rest]);
    expect(screen.getAllByRole('listitem')[0]!.textContent).toBe('✓Sign850ms');
    step('Notarize').started();
    step('Notarize').finished('completed', 12_300);
    step('PollUntilDone').started();
    // Another run's events (another file, another preset) change nothing here.
    step('PollUntilDone', 'quick').finished('failed', 1, 'elsewhere');
    step('PollUntilDone', 'full', '/w/Other.app').finished('failed', 1, 'elsewhere');
    expect(stepMarks()).toEqual(['CodeSign:completed', 'Notarize:completed', 'PollUntilDone:running', ...rest]);
    expect(screen.queryByText(/^Total:/)).toBeNull();

    step('PollUntilDone').finished('failed', 4000, 'Notarization was rejected (Invalid). Check the log for details.');
    await act(async () =>
      run.resolve(
        outcome({
          success: false,
          preset: 'full',
          steps: [
            { step: 'CodeSign', status: 'completed', duration_ms: 850, error: null },
            { step: 'Notarize', status: 'completed', duration_ms: 12_300, error: null },
            {
              step: 'PollUntilDone',
              status: 'failed',
              duration_ms: 4000,
              error: 'Notarization was rejected (Invalid). Check the log for details.',
            },
          ],
          submission_id: 'sub-7',
          total_duration_ms: 17_150,
        }),
      ),
    );
    expect(stepMarks()).toEqual(['CodeSign:completed', 'Notarize:completed', 'PollUntilDone:failed']);
    // Refused by Apple: said as such, with the log as the thing to do, not a run again.
    expect(screen.getByText('Apple rejected the submission')).toBeTruthy();
    expect(screen.queryByText(/Workflow failed at step/)).toBeNull();
    const viewLog = screen.getByRole('button', { name: 'View Log' });
    expect(viewLog.classList.contains('button--primary')).toBe(true);
    expect(screen.getByRole('button', { name: 'Run Again' }).classList.contains('button--primary')).toBe(false);
    // Events after the answer are not the run's any more.
    step('CodeSign').started();
    expect(stepMarks()).toEqual(['CodeSign:completed', 'Notarize:completed', 'PollUntilDone:failed']);
    await user.click(viewLog);
    expect(screen.getByText('History page')).toBeTruthy();
    expect(setupResult.stores.submissions.getState().activeSubmissionId).toBe('sub-7');
  });

  it('keeps the text of a step the core reported failed when the command then fails', async () => {
    const run = deferred<WorkflowResult>();
    const setupResult = setup({ run_workflow: () => run.promise });
    const { bridge, user } = setupResult;
    await chooseFile(setupResult);
    await choose(setupResult, 'Notarize Only');
    await user.click(runButton());
    act(() => bridge.emitProgress({ kind: 'workflow', file_path: appPath, preset: 'quick', step: 'Notarize', state: 'started' }));
    act(() =>
      bridge.emitProgress({
        kind: 'workflow',
        file_path: appPath,
        preset: 'quick',
        step: 'Notarize',
        state: 'finished',
        result: { step: 'Notarize', status: 'failed', duration_ms: 20, error: 'No active credential' },
      }),
    );
    await act(async () => run.reject('No active credential'));
    expect(stepMarks()).toEqual(['Notarize:failed', 'PollUntilDone:pending']);
    expect(screen.getByText('Workflow failed at step: Notarize')).toBeTruthy();
    expect(screen.getAllByText('No active credential')).toHaveLength(1);
  });

  it.each([
    ['Full Pipeline', 'CodeSign', 'Sign', 6],
    ['Notarize Only', 'Notarize', 'Notarize', 2],
  ] as const)('a failing command with %s lands on %s', async (card, step, label, count) => {
    const setupResult = setup({
      run_workflow: () => {
        throw 'Workflow error: file vanished';
      },
    });
    await chooseFile(setupResult);
    await choose(setupResult, card);
    await setupResult.user.click(runButton());
    const marks = stepMarks();
    expect(marks).toHaveLength(count);
    expect(marks[0]).toBe(`${step}:failed`);
    expect(marks.slice(1).every((mark) => mark.endsWith(':pending'))).toBe(true);
    expect(within(screen.getAllByRole('listitem')[0]!).getByText('Workflow error: file vanished')).toBeTruthy();
    expect(screen.getByText(`Workflow failed at step: ${label}`)).toBeTruthy();
    expect(screen.getByText('Total: 0ms')).toBeTruthy();
    expect(runButton().textContent).toBe('Run');
    expect(setupResult.stores.workflows.getState().workflowHistory).toEqual([]);
    expect(screen.queryByRole('button', { name: /Recent Runs/ })).toBeNull();
  });

  it.each([
    [
      [
        { step: 'Notarize', status: 'completed', duration_ms: 850, error: null },
        { step: 'PollUntilDone', status: 'failed', duration_ms: 4000, error: 'Notarization rejected: Invalid' },
      ],
      ['✓Notarize850ms', '✗Wait for verdictNotarization rejected: Invalid'],
      ['Notarize:completed', 'PollUntilDone:failed'],
      'Workflow failed at step: Wait for verdict',
    ],
    [
      [
        { step: 'Notarize', status: 'completed', duration_ms: 850, error: null },
        { step: 'PollUntilDone', status: 'pending', duration_ms: 0, error: null },
      ],
      ['✓Notarize850ms', 'Wait for verdict'],
      // No run is under way, so the step left pending has no running look.
      ['Notarize:completed', 'PollUntilDone:pending'],
      'Workflow failed at step: unknown',
    ],
  ] as const)('a result with success false shows its steps and the failure summary (case %#)', async (...row) => {
    const [steps, items, marks, summary] = row;
    const result = outcome({ success: false, steps: steps.map((step) => ({ ...step })), total_duration_ms: 4850 });
    const setupResult = setup({ run_workflow: () => result });
    await chooseFile(setupResult);
    await choose(setupResult, 'Notarize Only');
    await setupResult.user.click(runButton());
    const rows = within(screen.getByRole('list', { name: 'Steps' })).getAllByRole('listitem');
    expect(rows.map((item) => item.textContent)).toEqual(items);
    expect(stepMarks()).toEqual(marks);
    expect(screen.getByText(summary)).toBeTruthy();
    expect(screen.getByText('Total: 4.9s')).toBeTruthy();
    await setupResult.user.click(screen.getByRole('button', { name: 'Recent Runs (1)' }));
    expect(within(screen.getByRole('list', { name: 'Recent Runs' })).getByText('Failed')).toBeTruthy();
  });

  it('lists runs newest first under a toggle that starts closed', async () => {
    const results = [
      outcome({ preset: 'quick', success: false, total_duration_ms: 850 }),
      outcome({ preset: 'restaple', success: true, total_duration_ms: 1000 }),
    ];
    const setupResult = setup({ run_workflow: () => results[runArgs(bridge).length - 1]! });
    const { bridge, user } = setupResult;
    await chooseFile(setupResult);
    await choose(setupResult, 'Notarize Only');
    await user.click(runButton());
    await choose(setupResult, 'Re-staple');
    await user.click(runButton());

    const toggle = screen.getByRole('button', { name: 'Recent Runs (2)' });
    expect(toggle.textContent).toBe('▶Recent Runs (2)');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('list', { name: 'Recent Runs' })).toBeNull();
    await user.click(toggle);
    const rows = within(screen.getByRole('list', { name: 'Recent Runs' })).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual(['Re-stapleSuccess1.0s', 'Notarize OnlyFailed850ms']);
  });

  it('records the output path for its submission, reveals it, and links to History', async () => {
    const output = '/Users/dev/Build/Widget.zip';
    const results = [
      outcome({ output_path: '/Users/dev/Build/Loose.zip' }),
      outcome({ preset: 'full', submission_id: 'sub-42', output_path: output }),
    ];
    const setupResult = setup({ run_workflow: () => results[runArgs(bridge).length - 1]! });
    const { bridge, stores, user } = setupResult;
    await chooseFile(setupResult);
    await choose(setupResult, 'Notarize Only');
    await user.click(runButton());
    expect(stores.submissions.getState().outputPaths).toEqual({});
    await choose(setupResult, 'Full Pipeline');
    await user.click(runButton());

    expect(stores.submissions.getState().outputPaths).toEqual({ 'sub-42': output });
    expect(screen.getByText('Submission: sub-42')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: output }));
    expect(bridge.revealed).toEqual([output]);
    await user.click(screen.getByRole('link', { name: 'View in History' }));
    expect(screen.getByText('History page')).toBeTruthy();
  });
});

describe('a machine without the signing tools', () => {
  const reason = "Code signing needs Apple's codesign, which this system does not have";

  it('shows the signing presets disabled with the reason; the others run', async () => {
    const started = setup({
      code_signing_support: () => ({ available: false, reason }),
      run_workflow: ({ preset }) => outcome({ success: true, preset }),
    });
    await chooseFile(started);
    const card = (name: string) => screen.getByRole('button', { name: presetName(name) }) as HTMLButtonElement;
    await waitFor(() => expect(card('Full Pipeline').disabled).toBe(true));
    expect(card('Sign & Notarize').disabled).toBe(true);
    expect(card('Notarize Only').disabled).toBe(false);
    expect(card('Re-staple').disabled).toBe(false);
    expect(within(card('Full Pipeline')).getByText(reason)).toBeTruthy();
    expect(screen.getAllByText(reason)).toHaveLength(2);
    expect(screen.queryByText('No Developer ID certificates found. Install one from your Apple Developer account.')).toBeNull();
    expect(identityLoads(started.bridge)).toBe(0);

    await choose(started, 'Notarize Only');
    await started.user.click(runButton());
    await waitFor(() => expect(runArgs(started.bridge)).toEqual([{ filePath: appPath, preset: 'quick', signingIdentity: '' }]));
  });

  it('offers every preset where the tools are there, or when the question fails', async () => {
    for (const handlers of [
      { code_signing_support: () => ({ available: true, reason: null }) },
      {
        code_signing_support: () => {
          throw 'command code_signing_support not found';
        },
      },
    ] as FakeHandlers[]) {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      const started = setup(handlers);
      await waitFor(() => expect(started.bridge.calls.some((call) => call.command === 'code_signing_support')).toBe(true));
      for (const name of cardNames) {
        expect((screen.getByRole('button', { name: presetName(name) }) as HTMLButtonElement).disabled).toBe(false);
      }
      expect(screen.queryByText(reason)).toBeNull();
      cleanup();
      error.mockRestore();
    }
  });
});
