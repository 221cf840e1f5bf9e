import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createFakeBridge } from '../shared/bridge';
import { App } from './App';

beforeEach(() => {
  window.history.replaceState(null, '', '/');
});
afterEach(cleanup);

describe('App', () => {
  it('lists the credentials the core answers', async () => {
    const bridge = createFakeBridge({
      list_credentials: () => [
        { key_id: 'ABC123', issuer_id: 'i', label: 'CI key', is_active: true },
        { key_id: 'DEF456', issuer_id: 'i', label: 'Laptop', is_active: false },
      ],
    });
    render(<App bridge={bridge} />);
    expect(await screen.findByText('CI key')).toBeTruthy();
    expect(screen.getByText('DEF456')).toBeTruthy();
    expect(screen.getAllByText('Active')).toHaveLength(1);
    expect(bridge.calls[0]).toEqual({ command: 'list_credentials', args: {} });
  });

  it('shows a failed command text unchanged', async () => {
    const text = 'Keyring error: Отказано в доступе 🔑\n  second line';
    const bridge = createFakeBridge({
      list_credentials: () => {
        throw text;
      },
    });
    render(<App bridge={bridge} />);
    const alert = await screen.findByTestId('command-error');
    expect(alert.textContent).toBe(text);
  });

  it('navigates between routes by path and keeps the frame', async () => {
    const bridge = createFakeBridge({ list_credentials: () => [] });
    render(<App bridge={bridge} />);
    await screen.findByText('No credential configured');
    await act(async () => {
      fireEvent.click(screen.getByRole('link', { name: 'History' }));
    });
    expect(window.location.pathname).toBe('/history');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('History');
    // The frame stayed: the credentials were not loaded a second time.
    expect(bridge.calls).toHaveLength(1);
  });

  it('opens the screen of the path it is loaded at', () => {
    window.history.replaceState(null, '', '/settings');
    render(<App bridge={createFakeBridge()} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Settings');
    expect(screen.getByRole('link', { name: 'Settings' }).className).toContain('active');
  });
});
