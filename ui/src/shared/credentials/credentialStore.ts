import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  errorText,
  type Bridge,
  type ConnectionTestResult,
  type CredentialSummary,
  type EnvironmentCredential,
} from '../bridge';

export interface NewCredential {
  p8Content: string;
  keyId: string;
  issuerId: string;
  label: string;
}

// A key whose private half the core reads from a .p8 file itself, so its
// text never passes through the page.
export interface NewCredentialFromFile {
  p8Path: string;
  keyId: string;
  issuerId: string;
  label: string;
}

export interface CredentialState {
  credentials: CredentialSummary[];
  // The key every command uses: the environment's when it names one,
  // otherwise the keychain's active key.
  activeCredentialKeyId: string | null;
  // The key the environment variables name, if any.
  environmentCredential: EnvironmentCredential | null;
  // The last test_credential answer per key; a key never tested has none.
  connectionStatus: Record<string, ConnectionTestResult>;
  // Whether a list has been loaded at all: until then "no active key" is
  // not known, only not yet seen.
  loaded: boolean;

  setCredentials(credentials: CredentialSummary[]): void;
  setActiveCredential(keyId: string | null): void;
  setConnectionStatus(keyId: string, result: ConnectionTestResult): void;

  // Reloads the list; a failure goes to the console and the state stays.
  refresh(): Promise<void>;
  // These fail with the command's text; the list is reloaded only after a
  // command that succeeded.
  addCredential(credential: NewCredential): Promise<void>;
  addCredentialFromFile(credential: NewCredentialFromFile): Promise<void>;
  deleteCredential(keyId: string): Promise<void>;
  testCredential(keyId: string): Promise<ConnectionTestResult>;
  setActive(keyId: string): Promise<void>;
}

export type CredentialStore = StoreApi<CredentialState>;

// A core that cannot say (an older one, a fake without the command) names
// no key from the environment.
async function environmentCredential(bridge: Bridge): Promise<EnvironmentCredential | null> {
  try {
    return await bridge.invoke('environment_credential', {});
  } catch {
    return null;
  }
}

// The stored API keys as the core lists them, held in memory only.
export function createCredentialStore(bridge: Bridge): CredentialStore {
  return createStore<CredentialState>()((set, get) => ({
    credentials: [],
    activeCredentialKeyId: null,
    environmentCredential: null,
    connectionStatus: {},
    loaded: false,

    setCredentials: (credentials) => set({ credentials }),
    setActiveCredential: (keyId) => set({ activeCredentialKeyId: keyId }),
    setConnectionStatus: (keyId, result) =>
      set((state) => ({ connectionStatus: { ...state.connectionStatus, [keyId]: result } })),

    refresh: async () => {
      try {
        const credentials = await bridge.invoke('list_credentials', {});
        const environment = await environmentCredential(bridge);
        get().setCredentials(credentials);
        set({ environmentCredential: environment });
        get().setActiveCredential(
          environment?.key_id ?? credentials.find((credential) => credential.is_active)?.key_id ?? null,
        );
        set({ loaded: true });
      } catch (error) {
        console.error('Failed to load credentials:', errorText(error));
      }
    },
    addCredential: async (credential) => {
      await bridge.invoke('add_credential', credential);
      await get().refresh();
    },
    addCredentialFromFile: async (credential) => {
      await bridge.invoke('add_credential_from_file', credential);
      await get().refresh();
    },
    deleteCredential: async (keyId) => {
      await bridge.invoke('delete_credential', { keyId });
      await get().refresh();
    },
    testCredential: async (keyId) => {
      const result = await bridge.invoke('test_credential', { keyId });
      get().setConnectionStatus(keyId, result);
      return result;
    },
    setActive: async (keyId) => {
      await bridge.invoke('set_active_credential', { keyId });
      await get().refresh();
    },
  }));
}
