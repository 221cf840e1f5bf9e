import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type CredentialSummary } from '../shared/bridge';
import { App } from './App';
import { refreshEventName } from './refreshEvent';
import type { PlatformName } from '../shared/platform';
import { createTestStores } from '../shared/stores/testing';

const keys: CredentialSummary[] = [
  { key_id: 'ABC123', issuer_id: 'i', label: 'CI key', is_active: false },
  { key_id: 'DEF456', issuer_id: 'i', label: 'Laptop', is_active: true },
];

function renderApp(bridge = createFakeBridge({ list_credentials: () => keys }), platform: PlatformName = 'macos') {
  render(<App bridge={bridge} stores={createTestStores(bridge)} platform={platform} />);
  return bridge;
}

function title() {
  return screen.getByRole('heading', { level: 1 }).textContent;
}

beforeEach(() => {
  window.history.replaceState(null, '', '/');
});
afterEach(cleanup);

describe('the frame', () => {
  it('shows the five entries in their groups, one highlighted, and the status bar', async () => {
    renderApp();
    const tools = screen.getByRole('group', { name: 'Tools' });
    const account = screen.getByRole('group', { name: 'Account' });
    expect(within(tools).getAllByRole('link').map((link) => link.textContent)).toEqual(['Notarize', 'History', 'Workflows']);
    expect(within(account).getAllByRole('link').map((link) => link.textContent)).toEqual(['Credentials', 'Settings']);
    for (const link of screen.getAllByRole('link')) expect(link.querySelector('svg')).not.toBeNull();
    expect(title()).toBe('Notarize');
    expect(document.querySelectorAll('.frame__link.active')).toHaveLength(1);
    expect(screen.getByRole('link', { name: 'Notarize' }).className).toContain('active');
    expect(screen.getByText('Tollimerra v0.1.1')).toBeTruthy();
    expect(screen.getByText('⌘N Notarize').parentElement!.textContent).toBe('⌘N Notarize⌘K Credentials⌘, Settings');
    await screen.findByText('Laptop');
  });

  it('writes the shortcut hints with Ctrl on Linux', async () => {
    renderApp(undefined, 'linux');
    expect(screen.getByText('Ctrl+N Notarize').parentElement!.textContent).toBe(
      'Ctrl+N NotarizeCtrl+K CredentialsCtrl+, Settings',
    );
    await screen.findByText('Laptop');
  });

  it('names the active key in the footer and turns its dot green once a test connects', async () => {
    const bridge = createFakeBridge({
      list_credentials: () => keys,
      test_credential: ({ keyId }) => ({ connected: keyId === 'DEF456', message: 'Connected successfully' }),
    });
    const stores = createTestStores(bridge);
    render(<App bridge={bridge} stores={stores} />);
    const footer = screen.getByTestId('active-credential');
    await within(footer).findByText('Laptop');
    const dot = footer.querySelector('[data-connected]')!;
    expect(dot.getAttribute('data-connected')).toBe('false');
    const loads = bridge.calls.filter((call) => call.command === 'list_credentials');
    expect(loads).toEqual([{ command: 'list_credentials', args: {} }]);
    // Testing another key changes nothing; testing the active one turns it green.
    await act(() => stores.credentials.getState().testCredential('ABC123'));
    expect(dot.getAttribute('data-connected')).toBe('false');
    await act(() => stores.credentials.getState().testCredential('DEF456'));
    expect(dot.getAttribute('data-connected')).toBe('true');
  });

  it('reads "No credential configured" when keys are stored but none is active, or the load fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderApp(createFakeBridge({ list_credentials: () => keys.map((key) => ({ ...key, is_active: false })) }));
    await screen.findByText('No credential configured');
    cleanup();
    renderApp(
      createFakeBridge({
        list_credentials: () => {
          throw 'Keyring error: locked';
        },
      }),
    );
    await screen.findByText('No credential configured');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to load credentials:', 'Keyring error: locked'));
    error.mockRestore();
  });

  it('navigates by clicking and keeps the frame', async () => {
    const bridge = renderApp();
    await screen.findByText('Laptop');
    fireEvent.click(screen.getByRole('link', { name: 'History' }));
    expect(window.location.pathname).toBe('/history');
    expect(title()).toBe('History');
    expect(screen.getByRole('link', { name: 'History' }).className).toContain('active');
    expect(screen.getByRole('link', { name: 'Notarize' }).className).not.toContain('active');
    expect(bridge.calls.filter((call) => call.command === 'list_credentials')).toHaveLength(1);
  });

  it('opens the screen of the path it is loaded at', () => {
    window.history.replaceState(null, '', '/settings');
    renderApp();
    expect(title()).toBe('Settings');
  });
});

// The shortcut modifier of each system, and the one it does not answer.
const systems = [
  { platform: 'macos', name: '⌘', modifier: { metaKey: true }, other: { ctrlKey: true } },
  { platform: 'linux', name: 'Ctrl', modifier: { ctrlKey: true }, other: { metaKey: true } },
] as const;

describe.each(systems)('keyboard shortcuts on $platform', ({ platform, name, modifier, other }) => {
  it.each([
    ['n', '/history', '/'],
    ['k', '/', '/credentials'],
    [',', '/', '/settings'],
  ])(`${name} %s goes from %s to %s`, (key, from, to) => {
    window.history.replaceState(null, '', from);
    renderApp(undefined, platform);
    const event = new KeyboardEvent('keydown', { key, ...modifier, bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(window.location.pathname).toBe(to);
    expect(event.defaultPrevented).toBe(true);
  });

  it(`${name}R sends the refresh event instead of reloading`, () => {
    renderApp(undefined, platform);
    const received = vi.fn();
    window.addEventListener(refreshEventName, received);
    const event = new KeyboardEvent('keydown', { key: 'r', ...modifier, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    window.removeEventListener(refreshEventName, received);
    expect(received).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
  });

  it(`ignores keys without ${name}, with the other system's modifier, with Shift, other keys, and keys typed into form controls`, () => {
    window.history.replaceState(null, '', '/history');
    renderApp(undefined, platform);
    const received = vi.fn();
    window.addEventListener(refreshEventName, received);
    const input = document.createElement('input');
    const textarea = document.createElement('textarea');
    const select = document.createElement('select');
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    document.body.append(input, textarea, select, editable);
    const presses: [EventTarget, KeyboardEventInit][] = [
      [document.body, { key: 'k' }],
      [document.body, { key: 'k', ...other }],
      [document.body, { key: 'r', ...other }],
      [document.body, { key: 'K', ...modifier, shiftKey: true }],
      [document.body, { key: 'x', ...modifier }],
      ...[input, textarea, select, editable].flatMap((target): [EventTarget, KeyboardEventInit][] => [
        [target, { key: 'k', ...modifier }],
        [target, { key: 'r', ...modifier }],
      ]),
    ];
    for (const [target, init] of presses) {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      act(() => {
        target.dispatchEvent(event);
      });
      expect(event.defaultPrevented, JSON.stringify(init) + (target as Element).tagName).toBe(false);
    }
    window.removeEventListener(refreshEventName, received);
    input.remove();
    textarea.remove();
    select.remove();
    editable.remove();
    expect(window.location.pathname).toBe('/history');
    expect(received).not.toHaveBeenCalled();
  });
});
