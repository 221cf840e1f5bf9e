import './CredentialList.css';
import { useState } from 'react';
import { errorText } from '../../shared/bridge';
import { useAppStores, useCredentials } from '../../shared/stores';
import { CredentialRow } from './CredentialRow';
import { environmentKeyLabel } from './keyDisplay';

function without(keys: ReadonlySet<string>, keyId: string): Set<string> {
  const rest = new Set(keys);
  rest.delete(keyId);
  return rest;
}

// The stored keys in the core's order. Failed set-active, test and delete
// commands are not shown: the list stays as it was (a failed delete keeps
// its question open, a failed test keeps the key's previous result), and
// the reason goes to the console.
export function CredentialList() {
  const store = useAppStores().credentials;
  const credentials = useCredentials((state) => state.credentials);
  const activeKeyId = useCredentials((state) => state.activeCredentialKeyId);
  const connectionStatus = useCredentials((state) => state.connectionStatus);
  const environment = useCredentials((state) => state.environmentCredential);
  // Several keys may be under test at once.
  const [testing, setTesting] = useState<ReadonlySet<string>>(new Set());
  const [confirming, setConfirming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(new Set());

  const setActive = async (keyId: string) => {
    try {
      await store.getState().setActive(keyId);
    } catch (error) {
      console.error('Failed to set active credential:', errorText(error));
    }
  };

  const test = async (keyId: string) => {
    setTesting((current) => new Set(current).add(keyId));
    try {
      await store.getState().testCredential(keyId);
    } catch (error) {
      console.error('Failed to test credential:', errorText(error));
    } finally {
      setTesting((current) => without(current, keyId));
    }
  };

  const remove = async (keyId: string) => {
    setDeleting((current) => new Set(current).add(keyId));
    try {
      await store.getState().deleteCredential(keyId);
      // Another row's question may have been opened meanwhile.
      setConfirming((current) => (current === keyId ? null : current));
    } catch (error) {
      console.error('Failed to delete credential:', errorText(error));
    } finally {
      setDeleting((current) => without(current, keyId));
    }
  };

  return (
    <ul className="credential-list" aria-label="API Keys">
      {environment && (
        <CredentialRow
          credential={{
            key_id: environment.key_id,
            issuer_id: environment.issuer_id,
            label: environmentKeyLabel,
            is_active: true,
          }}
          active
          fromEnvironment
          result={connectionStatus[environment.key_id]}
          testing={testing.has(environment.key_id)}
          confirming={false}
          deleting={false}
          onSetActive={() => undefined}
          onTest={() => void test(environment.key_id)}
          onAskDelete={() => undefined}
          onConfirmDelete={() => undefined}
          onKeepKey={() => undefined}
        />
      )}
      {credentials.map((credential) => {
        const keyId = credential.key_id;
        // The environment's key stands above; the keychain's copy of the
        // same id is not the one in use.
        if (environment?.key_id === keyId) return null;
        return (
          <CredentialRow
            key={keyId}
            credential={credential}
            active={keyId === activeKeyId}
            result={connectionStatus[keyId]}
            testing={testing.has(keyId)}
            confirming={confirming === keyId}
            deleting={deleting.has(keyId)}
            onSetActive={() => void setActive(keyId)}
            onTest={() => void test(keyId)}
            onAskDelete={() => setConfirming(keyId)}
            onConfirmDelete={() => void remove(keyId)}
            onKeepKey={() => setConfirming(null)}
          />
        );
      })}
    </ul>
  );
}
