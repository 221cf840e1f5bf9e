import { useCredentials } from './AppStores';

// True once the list of keys is known and none of them is active: the
// screens that talk to the notary service then say what is missing.
export function useKeyNeeded(): boolean {
  return useCredentials((state) => state.loaded && state.activeCredentialKeyId === null);
}
