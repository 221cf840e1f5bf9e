import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../app/App';
import { createFakeBridge, type CodeSigningSupport } from '../../shared/bridge';
import { settingsStorageKey, type SettingsValues } from '../../shared/settings';
import { createTestStores, memoryStorage } from '../../shared/stores/testing';

import { appVersion } from '../../shared/version';

// The settings screen inside the whole UI; a second call with the same
// storage is a restart.
function showSettings(storage: Storage, support: CodeSigningSupport = { available: true, reason: null }) {
  const bridge = createFakeBridge({ list_credentials: () => [], code_signing_support: () => support });
  const stores = createTestStores(bridge, storage);
  render(<App bridge={bridge} stores={stores} />);
  return stores.settings;
}

function stored(storage: Storage): SettingsValues {
  return (JSON.parse(storage.getItem(settingsStorageKey)!) as { state: SettingsValues }).state;
}

beforeEach(() => {
  window.history.replaceState(null, '', '/settings');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the settings screen', () => {
  it('shows the three sections with their rows, hints, choices and the version', () => {
    showSettings(memoryStorage());
    const section = (name: string) => screen.getByRole('region', { name });
    const notarization = section('Notarization');
    for (const text of [
      'Polling interval',
      'How often to check submission status',
      'Default workflow',
      'Preset used for one-click workflows',
      'Auto-refresh history',
      'Automatically refresh submission history',
    ]) {
      expect(within(notarization).getByText(text)).toBeTruthy();
    }
    const options = (name: string) =>
      within(within(notarization).getByRole('combobox', { name })).getAllByRole('option').map((o) => o.textContent);
    expect(options('Polling interval')).toEqual(['5s', '10s', '15s', '30s', '60s']);
    expect(options('Default workflow')).toEqual(['Full Pipeline', 'Notarize Only', 'Re-staple']);
    expect(within(notarization).getByRole('combobox', { name: 'Polling interval' })).toHaveProperty('value', '15');
    const notifications = section('Notifications');
    expect(within(notifications).getByText('Notify on completion')).toBeTruthy();
    expect(within(notifications).getByText('Show a notification when notarization finishes')).toBeTruthy();
    const about = section('About');
    expect(within(about).getByText('Version')).toBeTruthy();
    expect(within(about).getByText(appVersion)).toBeTruthy();
    // Nothing offers to look for updates: there is nothing to look them up in.
    expect(within(about).queryByRole('button')).toBeNull();
  });

  it.each([
    ['Polling interval', '60s', 'pollingIntervalSeconds', 60],
    ['Polling interval', '5s', 'pollingIntervalSeconds', 5],
    ['Default workflow', 'Notarize Only', 'defaultWorkflowPreset', 'quick'],
    ['Default workflow', 'Re-staple', 'defaultWorkflowPreset', 'restaple'],
  ] as const)('choosing %s "%s" stores %s %j, shown again after a restart', async (list, text, field, value) => {
    const storage = memoryStorage();
    const settings = showSettings(storage);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: list }), text);
    expect(settings.getState()[field]).toBe(value);
    expect(stored(storage)[field]).toBe(value);
    cleanup();
    showSettings(storage);
    const chosen = screen.getByRole('combobox', { name: list }) as HTMLSelectElement;
    expect(chosen.selectedOptions[0]!.textContent).toBe(text);
  });

  it.each([
    ['Auto-refresh submission history', 'autoRefreshHistory'],
    ['Notify when notarization finishes', 'notifyOnCompletion'],
  ] as const)('the switch "%s" flips %s with each press', async (name, field) => {
    const storage = memoryStorage();
    const settings = showSettings(storage);
    const toggle = screen.getByRole('switch', { name });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    await userEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(settings.getState()[field]).toBe(false);
    expect(stored(storage)[field]).toBe(false);
    await userEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(stored(storage)[field]).toBe(true);
  });

  const noSigning = { available: false, reason: "Code signing needs Apple's codesign, which this system does not have" };
  it.each([
    ['can sign', { available: true, reason: null }, 'Full Pipeline', [false, false, false]],
    ['cannot sign', noSigning, 'Notarize Only', [true, false, false]],
  ] as const)('where the core %s, the default is the first preset that can run', async (_, support, shown, disabled) => {
    const storage = memoryStorage();
    showSettings(storage, support);
    const list = screen.getByRole('combobox', { name: 'Default workflow' }) as HTMLSelectElement;
    await vi.waitFor(() => expect(list.selectedOptions[0]!.textContent).toBe(shown));
    expect([...list.options].map((option) => option.disabled)).toEqual(disabled);
    // Nothing was chosen, so nothing is stored for it.
    expect(storage.getItem(settingsStorageKey)).toBeNull();
  });

});
