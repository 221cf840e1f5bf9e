import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type CredentialSummary, type FakeBridge, type FakeHandlers } from '../shared/bridge';
import { createTestStores } from '../shared/stores/testing';
import { App } from './App';

const keyNeeded = 'An active API key is needed to talk to Apple’s notary service.';
const setActiveHint = 'No key is active yet. Press "Set Active" on the key to use for notarization.';
const noActiveKey = 'No active credential. Please set an active API key first.';
const issuer = '69a6de70-03db-47e3-e053-5b8c7c11a4d1';

// A core with a keychain in memory; history and status need an active key,
// as the real ones do.
function firstRunCore(handlers: FakeHandlers = {}) {
  const keys: CredentialSummary[] = [];
  const needsKey = () => {
    if (!keys.some((key) => key.is_active)) throw noActiveKey;
  };
  const bridge = createFakeBridge({
    list_credentials: () => keys.map((key) => ({ ...key })),
    add_credential: ({ keyId, issuerId, label }) => {
      keys.push({ key_id: keyId, issuer_id: issuerId, label, is_active: false });
      return null;
    },
    add_credential_from_file: ({ keyId, issuerId, label }) => {
      keys.push({ key_id: keyId, issuer_id: issuerId, label, is_active: false });
      return null;
    },
    set_active_credential: ({ keyId }) => {
      for (const key of keys) key.is_active = key.key_id === keyId;
      return null;
    },
    get_history: () => {
      needsKey();
      return [];
    },
    ...handlers,
  });
  return { bridge, keys };
}

function show(bridge: FakeBridge, path = '/') {
  window.history.replaceState(null, '', path);
  render(<App bridge={bridge} stores={createTestStores(bridge)} platform="linux" />);
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  consoleError.mockRestore();
});

describe('the first run', () => {
  it('Notarize says a key is needed and links to Credentials; the drop zone still takes a file', async () => {
    const { bridge } = firstRunCore();
    bridge.fileDialogAnswer = '/home/dev/App.zip';
    show(bridge);
    const notice = await screen.findByRole('note');
    expect(notice.textContent).toBe(`${keyNeeded} Set one up in Credentials`);
    await userEvent.click(screen.getByText('Drop .app, .dmg, .zip, or .pkg to notarize'));
    await screen.findByText('App.zip');
    await userEvent.click(within(notice).getByRole('link', { name: 'Set one up in Credentials' }));
    expect(window.location.pathname).toBe('/credentials');
  });

  it('Notarize shows no line while the keys are not loaded yet, nor once a key is active', async () => {
    let answer!: (keys: CredentialSummary[]) => void;
    const { bridge } = firstRunCore({ list_credentials: () => new Promise((resolve) => (answer = resolve)) });
    show(bridge);
    await screen.findByText('Drop .app, .dmg, .zip, or .pkg to notarize');
    expect(screen.queryByRole('note')).toBeNull();
    answer([{ key_id: 'K1', issuer_id: issuer, label: 'CI', is_active: true }]);
    await screen.findByText('CI');
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('History shows the line instead of "No submissions yet" when it fails for want of a key, and not otherwise', async () => {
    const { bridge } = firstRunCore();
    show(bridge, '/history');
    const notice = await screen.findByRole('note');
    expect(notice.textContent).toContain(keyNeeded);
    expect(screen.queryByText('No submissions yet')).toBeNull();
    cleanup();

    // With an active key the empty history is simply empty.
    const withKey = firstRunCore();
    withKey.keys.push({ key_id: 'K1', issuer_id: issuer, label: 'CI', is_active: true });
    show(withKey.bridge, '/history');
    await screen.findByText('No submissions yet');
    expect(screen.queryByRole('note')).toBeNull();
  });

  it.each([
    { before: [], activeAfter: 'CI key', hint: false },
    { before: [{ key_id: 'OLD1', issuer_id: issuer, label: 'Laptop', is_active: true }], activeAfter: 'Laptop', hint: false },
    { before: [], activeAfter: 'No credential configured', hint: true, activationFails: true },
  ])(
    'a key added with $before.length keys active before leaves "$activeAfter" active',
    async ({ before, activeAfter, hint, activationFails }) => {
      const { bridge, keys } = firstRunCore(
        activationFails
          ? {
              set_active_credential: () => {
                throw 'Keyring error: locked';
              },
            }
          : {},
      );
      keys.push(...before);
      bridge.fileDialogAnswer = '/home/dev/keys/AuthKey_ABC123DEF4.p8';
      show(bridge, '/credentials');
      await userEvent.click(await screen.findByRole('button', { name: before.length ? 'Add Key' : 'Add API Key' }));
      const dialog = screen.getByRole('dialog', { name: 'Add API Key' });
      await userEvent.click(within(dialog).getByRole('button', { name: 'Choose .p8 file…' }));
      await within(dialog).findByText('AuthKey_ABC123DEF4.p8');
      await userEvent.type(within(dialog).getByLabelText('Label'), 'CI key');
      await userEvent.type(within(dialog).getByLabelText('Issuer ID'), issuer);
      await userEvent.click(within(dialog).getByRole('button', { name: 'Add Key' }));
      await screen.findByRole('listitem', { name: 'CI key' });
      await vi.waitFor(() => expect(screen.getByTestId('active-credential').textContent).toBe(activeAfter));
      expect(screen.queryByText(setActiveHint) !== null).toBe(hint);
      const commands = bridge.calls.map((call) => call.command);
      // The add command itself never activates: the screen asks for it after.
      const added = commands.indexOf('add_credential_from_file');
      expect(commands.indexOf('set_active_credential') > added).toBe(before.length === 0);
    },
  );
});

describe('adding a key from its .p8 file', () => {
  async function openDialog(handlers: FakeHandlers = {}, answer = '/home/dev/keys/AuthKey_ABC123DEF4.p8') {
    const { bridge } = firstRunCore(handlers);
    bridge.fileDialogAnswer = answer;
    show(bridge, '/credentials');
    await userEvent.click(await screen.findByRole('button', { name: 'Add API Key' }));
    return { bridge, dialog: screen.getByRole('dialog', { name: 'Add API Key' }) };
  }

  it('asks for one .p8 file, shows its name in place of the text, fills an empty Key ID, and hands only the path to the core', async () => {
    const { bridge, dialog } = await openDialog();
    const openFile = vi.spyOn(bridge, 'openFile');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Choose .p8 file…' }));
    expect(openFile).toHaveBeenCalledWith({ filter: { name: 'API key files', extensions: ['p8'] } });
    await within(dialog).findByText('AuthKey_ABC123DEF4.p8');
    expect(within(dialog).queryByLabelText('.p8 Private Key')).toBeNull();
    expect((within(dialog).getByLabelText('Key ID') as HTMLInputElement).value).toBe('ABC123DEF4');
    await userEvent.type(within(dialog).getByLabelText('Label'), ' CI key ');
    await userEvent.type(within(dialog).getByLabelText('Issuer ID'), issuer);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Add Key' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const adds = bridge.calls.filter((call) => call.command.startsWith('add_credential'));
    expect(adds).toEqual([
      {
        command: 'add_credential_from_file',
        args: { p8Path: '/home/dev/keys/AuthKey_ABC123DEF4.p8', keyId: 'ABC123DEF4', issuerId: issuer, label: 'CI key' },
      },
    ]);
  });

  it.each([
    ['a typed Key ID stays', '/k/AuthKey_ABC123DEF4.p8', 'TYPED_1', 'TYPED_1'],
    ['a name of another form fills nothing', '/k/my-key.p8', '', ''],
    ['a Key ID with a hyphen is not taken from the name', '/k/AuthKey_AB-12.p8', '', ''],
  ])('%s', async (_, path, typed, expected) => {
    const { dialog } = await openDialog({}, path);
    if (typed !== '') await userEvent.type(within(dialog).getByLabelText('Key ID'), typed);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Choose .p8 file…' }));
    await within(dialog).findByText(path.split('/').pop()!);
    expect((within(dialog).getByLabelText('Key ID') as HTMLInputElement).value).toBe(expected);
  });

  it("shows the core's failure text unchanged and keeps the file; Paste Instead brings the text field back", async () => {
    const failure = 'Invalid private key: the file does not hold a PEM key';
    const { dialog } = await openDialog({
      add_credential_from_file: () => {
        throw failure;
      },
    });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Choose .p8 file…' }));
    await userEvent.type(within(dialog).getByLabelText('Label'), 'CI key');
    await userEvent.type(within(dialog).getByLabelText('Issuer ID'), issuer);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Add Key' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(failure);
    expect(within(dialog).getByText('AuthKey_ABC123DEF4.p8')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Paste Instead' }));
    expect(within(dialog).getByLabelText('.p8 Private Key')).toBeTruthy();
    // Without a file the key text is required again.
    expect((within(dialog).getByRole('button', { name: 'Add Key' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
