import type { Bridge } from '../bridge';
import { createAppStores, type AppStores } from './AppStores';

// A local storage in memory, for tests; keeping one and making new stores
// over it is a restart of the UI.
export function memoryStorage(): Storage {
  const values = new Map<string, string>();
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
    clear: () => values.clear(),
    key: (index: number) => [...values.keys()][index] ?? null,
    get length() {
      return values.size;
    },
  };
}

// The stores of one running UI over the given storage (a fresh one by default).
export function createTestStores(bridge: Bridge, storage: Storage = memoryStorage()): AppStores {
  return createAppStores(bridge, { storage: () => storage });
}
