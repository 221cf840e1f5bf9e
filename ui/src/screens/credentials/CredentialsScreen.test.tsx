import { act, cleanup, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ConnectionTestResult, CredentialSummary } from '../../shared/bridge';
import { deferred, type Deferred } from '../../shared/bridge/testing';
import { fakeKeychain, issuer, showCredentials } from './testKeychain';

const ci: CredentialSummary = { key_id: 'ABC123DEF4', issuer_id: issuer, label: 'CI key', is_active: false };
const laptop: CredentialSummary = { key_id: 'LAP_TOP_01', issuer_id: issuer, label: 'Laptop', is_active: true };

const row = (label: string) => screen.getByRole('listitem', { name: label });
const button = (label: string, name: string) => within(row(label)).getByRole('button', { name });
const listCalls = (bridge: { calls: { command: string }[] }) =>
  bridge.calls.filter((call) => call.command === 'list_credentials').length;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the credentials list', () => {
  it.each([
    ['macos', 'the macOS Keychain'],
    ['linux', 'the system keychain (Secret Service)'],
  ] as const)('shows the empty view while no key is stored, on %s naming %s', async (platform, keychain) => {
    const { bridge } = fakeKeychain([]);
    showCredentials(bridge, platform);
    await vi.waitFor(() => expect(listCalls(bridge)).toBe(2));
    expect(screen.getByText('🔑')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'No API keys configured' })).toBeTruthy();
    expect(
      screen.getByText(
        `Add your App Store Connect API key (.p8 file) to get started. Keys are stored securely in ${keychain}.`,
      ),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add API Key' })).toBeTruthy();
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('reloads the keys each time the screen is shown', async () => {
    const { bridge, keys } = fakeKeychain([]);
    showCredentials(bridge);
    await screen.findByText('No API keys configured');
    keys.push(ci);
    await userEvent.click(screen.getByRole('link', { name: 'Settings' }));
    await userEvent.click(screen.getByRole('link', { name: 'Credentials' }));
    await screen.findByRole('listitem', { name: 'CI key' });
  });

  it('shows key ids in full and issuer ids in their short forms', async () => {
    const ids: [string, string, string, string][] = [
      ['ABC123DEF4', 'ABC123DEF4', issuer, '69a6de70...a4d1'],
      ['ABC123', 'ABC123', 'abcdefghijklm', 'abcdefghijklm'],
      ['ABCDEFG', 'ABCDEFG', 'abcdefghijklmn', 'abcdefgh...klmn'],
      ['KEY🔑1234', 'KEY🔑1234', 'é-🔑-issuer-🔑-tail', 'é-🔑-issu...tail'],
    ];
    const { bridge } = fakeKeychain(
      ids.map(([keyId, , issuerId], index) => ({ key_id: keyId, issuer_id: issuerId, label: `Key ${index}`, is_active: false })),
    );
    showCredentials(bridge);
    for (const [index, [keyId, keyShown, , issuerShown]] of ids.entries()) {
      const item = await screen.findByRole('listitem', { name: `Key ${index}` });
      expect(item.getAttribute('data-key-id')).toBe(keyId);
      expect(within(item).getByText(keyShown)).toBeTruthy();
      expect(within(item).getByText(issuerShown)).toBeTruthy();
    }
  });

  it('marks the active key and makes another one active', async () => {
    const { bridge } = fakeKeychain([ci, laptop]);
    showCredentials(bridge);
    expect(await screen.findByRole('heading', { name: 'API Keys' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add Key' })).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((item) => item.getAttribute('data-key-id'))).toEqual([
      'ABC123DEF4',
      'LAP_TOP_01',
    ]);
    expect(within(row('Laptop')).getByText('Active')).toBeTruthy();
    expect(within(row('Laptop')).queryByRole('button', { name: 'Set Active' })).toBeNull();
    expect(within(row('CI key')).queryByText('Active')).toBeNull();

    await userEvent.click(button('CI key', 'Set Active'));
    await within(row('CI key')).findByText('Active');
    expect(within(row('Laptop')).queryByText('Active')).toBeNull();
    expect(button('Laptop', 'Set Active')).toBeTruthy();
    expect(bridge.calls).toContainEqual({ command: 'set_active_credential', args: { keyId: 'ABC123DEF4' } });
  });

  it('shows nothing for a failed set-active and does not reload', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = fakeKeychain([ci, laptop], {
      set_active_credential: () => {
        throw 'Keyring error: locked';
      },
    });
    showCredentials(bridge);
    await userEvent.click(await within(await screen.findByRole('listitem', { name: 'CI key' })).findByRole('button', { name: 'Set Active' }));
    const loads = listCalls(bridge);
    await vi.waitFor(() => expect(error).toHaveBeenCalled());
    expect(listCalls(bridge)).toBe(loads);
    expect(within(row('Laptop')).getByText('Active')).toBeTruthy();
    expect(screen.queryByText(/Keyring error/)).toBeNull();
  });
});

describe('connection tests', () => {
  const mark = (label: string) => within(row(label)).getByRole('img');
  async function tooltip(label: string) {
    await userEvent.hover(mark(label));
    const text = screen.getByRole('tooltip').textContent;
    await userEvent.unhover(mark(label));
    // The outcome is told in a word beside the circle too, not by colour alone.
    const word = mark(label).parentElement!.querySelector('.connection-mark__word')!.textContent;
    return [mark(label).getAttribute('data-look'), word, text];
  }

  it('tests two keys at once and shows each outcome, its tooltip and a failure under the row', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers = new Map<string, Deferred<ConnectionTestResult>>();
    const { bridge } = fakeKeychain([ci, laptop], {
      test_credential: ({ keyId }) => {
        const answer = deferred<ConnectionTestResult>();
        answers.set(keyId, answer);
        return answer.promise;
      },
    });
    const stores = showCredentials(bridge);
    await screen.findByRole('listitem', { name: 'CI key' });
    expect(await tooltip('CI key')).toEqual(['untested', 'Not tested', 'Not tested']);
    expect(screen.queryByRole('tooltip')).toBeNull();

    await userEvent.click(button('CI key', 'Test'));
    await userEvent.click(button('Laptop', 'Test'));
    for (const label of ['CI key', 'Laptop']) {
      expect(button(label, 'Testing...')).toHaveProperty('disabled', true);
      expect(await tooltip(label)).toEqual(['testing', 'Testing…', 'Testing connection...']);
    }

    await act(async () => answers.get('LAP_TOP_01')!.resolve({ connected: true, message: 'Connected successfully' }));
    expect(await tooltip('Laptop')).toEqual(['connected', 'Connected', 'Connected: Connected successfully']);
    expect(button('Laptop', 'Test')).toHaveProperty('disabled', false);
    expect(button('CI key', 'Testing...')).toBeTruthy();
    // The sidebar's dot follows the active key's result.
    expect(screen.getByTestId('active-credential').querySelector('[data-connected]')!.getAttribute('data-connected')).toBe(
      'true',
    );

    const refused = 'Connection test failed: HTTP 401: {"errors":[{"status":"401"}]}';
    await act(async () => answers.get('ABC123DEF4')!.resolve({ connected: false, message: refused }));
    expect(await tooltip('CI key')).toEqual(['failed', 'Failed', `Failed: ${refused}`]);
    expect(within(row('CI key')).getByText(refused)).toBeTruthy();

    // Under test again, the old failure gives way to the pulse.
    await userEvent.click(button('CI key', 'Test'));
    expect(within(row('CI key')).queryByText(refused)).toBeNull();
    await act(async () => answers.get('ABC123DEF4')!.reject('Keyring error: locked'));
    // A test that fails as a command keeps the previous result.
    expect(button('CI key', 'Test')).toBeTruthy();
    expect(error).toHaveBeenCalledWith('Failed to test credential:', 'Keyring error: locked');
    expect(await tooltip('CI key')).toEqual(['failed', 'Failed', `Failed: ${refused}`]);
    expect(within(row('CI key')).getByText(refused)).toBeTruthy();
    expect(stores.credentials.getState().connectionStatus['ABC123DEF4']).toEqual({ connected: false, message: refused });
  });
});

describe('a key named by the environment', () => {
  it("is the active key, above the keychain's, marked as such, with no Set Active or Delete", async () => {
    const environmentKey = { key_id: 'ENV987ZYX1', issuer_id: issuer, source: 'environment' as const };
    const { bridge } = fakeKeychain([ci, laptop], {
      environment_credential: () => environmentKey,
    });
    showCredentials(bridge);
    const item = await screen.findByRole('listitem', { name: 'Environment key' });
    expect(screen.getAllByRole('listitem')[0]).toBe(item);
    expect(within(item).getByText('Active')).toBeTruthy();
    expect(within(item).getByText('from environment')).toBeTruthy();
    expect(within(item).getByText('ENV987ZYX1')).toBeTruthy();
    expect(within(item).queryByRole('button', { name: 'Set Active' })).toBeNull();
    expect(within(item).queryByRole('button', { name: 'Delete' })).toBeNull();
    // The keychain's active key is not the one in use while it is set.
    expect(within(row('Laptop')).queryByText('Active')).toBeNull();
    expect(screen.getByTestId('active-credential').textContent).toBe('ENV987ZYX1 (from environment)');
    await userEvent.click(within(item).getByRole('button', { name: 'Test' }));
    expect(bridge.calls.at(-1)).toEqual({ command: 'test_credential', args: { keyId: 'ENV987ZYX1' } });
  });
});

describe('deleting a key', () => {
  it('asks in place, one row at a time, and "No" keeps the key', async () => {
    const { bridge } = fakeKeychain([ci, laptop]);
    showCredentials(bridge);
    await userEvent.click(await within(await screen.findByRole('listitem', { name: 'CI key' })).findByRole('button', { name: 'Delete' }));
    expect(within(row('CI key')).getByText('Delete?')).toBeTruthy();
    expect(within(row('CI key')).queryByRole('button', { name: 'Test' })).toBeNull();
    await userEvent.click(button('Laptop', 'Delete'));
    expect(within(row('CI key')).queryByText('Delete?')).toBeNull();
    expect(screen.getAllByText('Delete?')).toHaveLength(1);
    await userEvent.click(button('Laptop', 'No'));
    expect(screen.queryByText('Delete?')).toBeNull();
    expect(button('Laptop', 'Delete')).toBeTruthy();
    expect(bridge.calls.some((call) => call.command === 'delete_credential')).toBe(false);
  });

  it('deletes the active key, reloads, and no key is active afterwards', async () => {
    const { bridge } = fakeKeychain([ci, laptop]);
    const stores = showCredentials(bridge);
    await userEvent.click(await within(await screen.findByRole('listitem', { name: 'Laptop' })).findByRole('button', { name: 'Delete' }));
    await userEvent.click(button('Laptop', 'Yes'));
    await vi.waitFor(() => expect(screen.queryByRole('listitem', { name: 'Laptop' })).toBeNull());
    expect(bridge.calls).toContainEqual({ command: 'delete_credential', args: { keyId: 'LAP_TOP_01' } });
    expect(stores.credentials.getState().activeCredentialKeyId).toBeNull();
    expect(screen.queryByText('Active')).toBeNull();
    expect(screen.queryByText('Delete?')).toBeNull();
    expect(within(screen.getByTestId('active-credential')).getByText('No credential configured')).toBeTruthy();
  });

  it('keeps the question open and the list as it was when the delete fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = fakeKeychain([ci, laptop], {
      delete_credential: () => {
        throw 'Keyring error: locked';
      },
    });
    showCredentials(bridge);
    await userEvent.click(await within(await screen.findByRole('listitem', { name: 'CI key' })).findByRole('button', { name: 'Delete' }));
    const loads = listCalls(bridge);
    await userEvent.click(button('CI key', 'Yes'));
    await vi.waitFor(() => expect(error).toHaveBeenCalled());
    expect(within(row('CI key')).getByText('Delete?')).toBeTruthy();
    expect(button('CI key', 'Yes')).toHaveProperty('disabled', false);
    expect(listCalls(bridge)).toBe(loads);
    expect(screen.queryByText(/Keyring error/)).toBeNull();
  });
});
