import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { createStore, type StoreApi } from 'zustand/vanilla';

export const pollingIntervalChoices = [5, 10, 15, 30, 60] as const;
export type PollingIntervalSeconds = (typeof pollingIntervalChoices)[number];

export const settingsPresetChoices = ['quick', 'full', 'restaple'] as const;
export type SettingsPreset = (typeof settingsPresetChoices)[number];

export interface SettingsValues {
  pollingIntervalSeconds: PollingIntervalSeconds;
  autoRefreshHistory: boolean;
  notifyOnCompletion: boolean;
  // Null until the user chooses one: the first preset that can run on this
  // machine then stands in, which only the core can tell.
  defaultWorkflowPreset: SettingsPreset | null;
}

export interface SettingsState extends SettingsValues {
  setPollingInterval(seconds: PollingIntervalSeconds): void;
  setAutoRefreshHistory(on: boolean): void;
  setNotifyOnCompletion(on: boolean): void;
  setDefaultWorkflowPreset(preset: SettingsPreset | null): void;
}

export type SettingsStore = StoreApi<SettingsState>;

export const settingsStorageKey = 'tollimerra-settings';

export const defaultSettings: SettingsValues = {
  pollingIntervalSeconds: 15,
  autoRefreshHistory: true,
  notifyOnCompletion: true,
  defaultWorkflowPreset: null,
};

// The stored members replace the defaults one by one. A member that cannot
// be one of the field's values (a hand-edited or damaged store) keeps its
// default: a polling period of 0 s, say, would flood the notary service.
function mergeStored(stored: unknown, current: SettingsState): SettingsState {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return current;
  const values = stored as Record<string, unknown>;
  const merged = { ...current };
  const interval = values.pollingIntervalSeconds;
  if (pollingIntervalChoices.includes(interval as PollingIntervalSeconds)) {
    merged.pollingIntervalSeconds = interval as PollingIntervalSeconds;
  }
  if (typeof values.autoRefreshHistory === 'boolean') merged.autoRefreshHistory = values.autoRefreshHistory;
  if (typeof values.notifyOnCompletion === 'boolean') merged.notifyOnCompletion = values.notifyOnCompletion;
  const preset = values.defaultWorkflowPreset;
  if (settingsPresetChoices.includes(preset as SettingsPreset)) {
    merged.defaultWorkflowPreset = preset as SettingsPreset;
  }
  return merged;
}

// The stored form through a storage whose failures cost only persistence.
// A value that is not JSON, holds no object or carries a numeric version
// other than 0 reads as nothing stored; reads that throw count as nothing
// stored; writes that throw (quota, a storage that went away) are dropped
// and the store keeps working for this run. Nothing is written on reading.
function settingsStorage(storage: () => Storage): PersistStorage<SettingsValues> {
  const backing = (): Storage | null => {
    try {
      return storage();
    } catch {
      return null;
    }
  };
  return {
    getItem: (name): StorageValue<SettingsValues> | null => {
      let parsed: unknown;
      try {
        const text = backing()?.getItem(name);
        if (text == null) return null;
        parsed = JSON.parse(text);
      } catch {
        return null;
      }
      if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
      const value = parsed as { state?: unknown; version?: unknown };
      if (typeof value.version === 'number' && value.version !== 0) return null;
      return { state: value.state as SettingsValues, version: 0 };
    },
    setItem: (name, value) => {
      try {
        backing()?.setItem(name, JSON.stringify({ state: value.state, version: value.version }));
      } catch (error) {
        console.error('Failed to save settings:', error);
      }
    },
    removeItem: (name) => {
      try {
        backing()?.removeItem(name);
      } catch {
        // Nothing to undo: the value stays as it was.
      }
    },
  };
}

// The four preferences, read from storage as the store is made (before
// anything is drawn) and written back whole, as
// {"state":{...four fields in order...},"version":0}, after every change.
export function createSettingsStore(storage: () => Storage = () => window.localStorage): SettingsStore {
  return createStore<SettingsState>()(
    persist(
      (set) => ({
        ...defaultSettings,
        setPollingInterval: (seconds) => set({ pollingIntervalSeconds: seconds }),
        setAutoRefreshHistory: (on) => set({ autoRefreshHistory: on }),
        setNotifyOnCompletion: (on) => set({ notifyOnCompletion: on }),
        setDefaultWorkflowPreset: (preset) => set({ defaultWorkflowPreset: preset }),
      }),
      {
        name: settingsStorageKey,
        version: 0,
        storage: settingsStorage(storage),
        partialize: (state): SettingsValues => ({
          pollingIntervalSeconds: state.pollingIntervalSeconds,
          autoRefreshHistory: state.autoRefreshHistory,
          notifyOnCompletion: state.notifyOnCompletion,
          defaultWorkflowPreset: state.defaultWorkflowPreset,
        }),
        merge: mergeStored,
      },
    ),
  );
}
