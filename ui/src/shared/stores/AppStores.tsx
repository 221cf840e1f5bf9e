import { createContext, useContext, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { Bridge } from '../bridge';
import { createCredentialStore, type CredentialState, type CredentialStore } from '../credentials';
import { createSettingsStore, type SettingsState, type SettingsStore } from '../settings';
import {
  createSubmissionStore,
  createSubmissionTracker,
  type SubmissionState,
  type SubmissionStore,
  type SubmissionTracker,
} from '../submissions';
import { createWorkflowStore, type WorkflowState, type WorkflowStore } from '../workflows';

// The states that outlive every screen. One set per running UI (and per
// test), handed down through context rather than held in module globals.
export interface AppStores {
  settings: SettingsStore;
  credentials: CredentialStore;
  submissions: SubmissionStore;
  // Status checks and completion notices of submissions, over the stores above.
  tracking: SubmissionTracker;
  workflows: WorkflowStore;
}

export interface AppStoresOptions {
  // Where the settings persist; the page's local storage by default.
  storage?: () => Storage;
}

export function createAppStores(bridge: Bridge, options: AppStoresOptions = {}): AppStores {
  const settings = createSettingsStore(options.storage);
  const submissions = createSubmissionStore();
  return {
    settings,
    credentials: createCredentialStore(bridge),
    submissions,
    tracking: createSubmissionTracker(bridge, submissions, settings),
    workflows: createWorkflowStore(),
  };
}

const AppStoresContext = createContext<AppStores | null>(null);

export function AppStoresProvider({ stores, children }: { stores: AppStores; children: ReactNode }) {
  return <AppStoresContext.Provider value={stores}>{children}</AppStoresContext.Provider>;
}

export function useAppStores(): AppStores {
  const stores = useContext(AppStoresContext);
  if (!stores) throw new Error('useAppStores needs an AppStoresProvider above it');
  return stores;
}

export function useSettings<T>(selector: (state: SettingsState) => T): T {
  return useStore(useAppStores().settings, selector);
}

export function useCredentials<T>(selector: (state: CredentialState) => T): T {
  return useStore(useAppStores().credentials, selector);
}

export function useSubmissionState<T>(selector: (state: SubmissionState) => T): T {
  return useStore(useAppStores().submissions, selector);
}

export function useWorkflowState<T>(selector: (state: WorkflowState) => T): T {
  return useStore(useAppStores().workflows, selector);
}
