import { useEffect, useState } from 'react';
import { errorText, useBridge, type CredentialSummary } from '../bridge';

export type CredentialListState =
  | { status: 'loading' }
  | { status: 'loaded'; credentials: CredentialSummary[] }
  | { status: 'failed'; error: string };

// Loads the stored credentials once per mount.
export function useCredentialList(): CredentialListState {
  const bridge = useBridge();
  const [state, setState] = useState<CredentialListState>({ status: 'loading' });
  useEffect(() => {
    let current = true;
    bridge.invoke('list_credentials').then(
      (credentials) => current && setState({ status: 'loaded', credentials }),
      (reason: unknown) => current && setState({ status: 'failed', error: errorText(reason) }),
    );
    return () => {
      current = false;
    };
  }, [bridge]);
  return state;
}
