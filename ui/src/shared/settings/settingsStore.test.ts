import { describe, expect, it, vi } from 'vitest';
import { createSettingsStore, defaultSettings, settingsStorageKey } from './settingsStore';

// A storage holding one stored text (or nothing) that records every write.
function memoryStorage(stored: string | null) {
  const values = new Map<string, string>();
  if (stored !== null) values.set(settingsStorageKey, stored);
  const writes: string[] = [];
  const storage = {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => {
      writes.push(value);
      values.set(key, value);
    },
    removeItem: (key: string) => values.delete(key),
  } as unknown as Storage;
  return { storage, writes, read: () => values.get(settingsStorageKey) ?? null };
}

function values(store: ReturnType<typeof createSettingsStore>) {
  const { pollingIntervalSeconds, autoRefreshHistory, notifyOnCompletion, defaultWorkflowPreset } = store.getState();
  return { pollingIntervalSeconds, autoRefreshHistory, notifyOnCompletion, defaultWorkflowPreset };
}

describe('settings store', () => {
  it.each([
    ['nothing stored', null, defaultSettings],
    ['one member stored', '{"state":{"pollingIntervalSeconds":30},"version":0}', { ...defaultSettings, pollingIntervalSeconds: 30 }],
    [
      'every member stored',
      '{"state":{"pollingIntervalSeconds":60,"autoRefreshHistory":false,"notifyOnCompletion":false,"defaultWorkflowPreset":"restaple"},"version":0}',
      { pollingIntervalSeconds: 60, autoRefreshHistory: false, notifyOnCompletion: false, defaultWorkflowPreset: 'restaple' },
    ],
    ['another version', '{"state":{"pollingIntervalSeconds":30},"version":1}', defaultSettings],
    ['a version that is not a number', '{"state":{"pollingIntervalSeconds":30},"version":"2"}', { ...defaultSettings, pollingIntervalSeconds: 30 }],
    ['no version', '{"state":{"notifyOnCompletion":false}}', { ...defaultSettings, notifyOnCompletion: false }],
    ['text that is not JSON', '{"state":', defaultSettings],
    ['a number', '5', defaultSettings],
    ['an array', '[{"state":{"pollingIntervalSeconds":30}}]', defaultSettings],
    ['a state that is no object', '{"state":"fast","version":0}', defaultSettings],
    [
      'members of the wrong kind',
      '{"state":{"pollingIntervalSeconds":0,"autoRefreshHistory":"yes","notifyOnCompletion":null,"defaultWorkflowPreset":"sign_and_notarize"},"version":0}',
      defaultSettings,
    ],
  ])('reads %s', (_, stored, expected) => {
    const { storage, writes, read } = memoryStorage(stored);
    const store = createSettingsStore(() => storage);
    expect(values(store)).toEqual(expected);
    // Reading never rewrites what is stored.
    expect(writes).toEqual([]);
    expect(read()).toBe(stored);
  });

  it('writes the whole state in its fixed order after each change', () => {
    const { storage, writes } = memoryStorage('{"state":{"defaultWorkflowPreset":"quick"},"version":1}');
    const store = createSettingsStore(() => storage);
    store.getState().setPollingInterval(60);
    store.getState().setNotifyOnCompletion(false);
    expect(writes).toEqual([
      '{"state":{"pollingIntervalSeconds":60,"autoRefreshHistory":true,"notifyOnCompletion":true,"defaultWorkflowPreset":null},"version":0}',
      '{"state":{"pollingIntervalSeconds":60,"autoRefreshHistory":true,"notifyOnCompletion":false,"defaultWorkflowPreset":null},"version":0}',
    ]);
    // A new run reads back what the last one wrote.
    expect(values(createSettingsStore(() => storage))).toEqual({
      ...defaultSettings,
      pollingIntervalSeconds: 60,
      notifyOnCompletion: false,
    });
  });

  it('keeps working for the run when storage cannot be reached', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
      removeItem: () => {},
    } as unknown as Storage;
    for (const storage of [
      () => broken,
      () => {
        throw new DOMException('denied', 'SecurityError');
      },
    ]) {
      const store = createSettingsStore(storage);
      expect(values(store)).toEqual(defaultSettings);
      store.getState().setAutoRefreshHistory(false);
      store.getState().setDefaultWorkflowPreset('quick');
      expect(values(store)).toEqual({ ...defaultSettings, autoRefreshHistory: false, defaultWorkflowPreset: 'quick' });
    }
    error.mockRestore();
  });
});
