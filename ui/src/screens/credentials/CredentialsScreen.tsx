import './CredentialsScreen.css';
import { useEffect, useState } from 'react';
import { errorText } from '../../shared/bridge';
import type { CredentialStore } from '../../shared/credentials';
import { useAppStores, useCredentials } from '../../shared/stores';
import { Button } from '../../shared/ui';
import { AddKeyDialog } from './AddKeyDialog';
import { CredentialList } from './CredentialList';
import { EmptyCredentials } from './EmptyCredentials';
import { useAddKeyForm } from './useAddKeyForm';

// The add command never activates a key; when the keychain has no active
// key, the key just added becomes it, so that a first key is ready for use
// at once. A failed activation is not a failed add: the key stays listed
// with its "Set Active" button.
async function addThenActivate(store: CredentialStore, keyId: string, add: () => Promise<void>) {
  const noneActive = !store.getState().credentials.some((credential) => credential.is_active);
  await add();
  if (!noneActive) return;
  try {
    await store.getState().setActive(keyId);
  } catch (error) {
    console.error('Failed to set active credential:', errorText(error));
  }
}

// The stored API keys: list, add, test, make active, delete.
export function CredentialsScreen() {
  const store = useAppStores().credentials;
  const hasKeys = useCredentials((state) => state.credentials.length > 0 || state.environmentCredential !== null);
  const noneActive = useCredentials((state) => state.activeCredentialKeyId === null);
  const [adding, setAdding] = useState(false);
  const form = useAddKeyForm({
    add: (credential) => addThenActivate(store, credential.keyId, () => store.getState().addCredential(credential)),
    addFromFile: (credential) =>
      addThenActivate(store, credential.keyId, () => store.getState().addCredentialFromFile(credential)),
  });

  // Each time the screen is shown, so keys changed elsewhere appear.
  useEffect(() => {
    void store.getState().refresh();
  }, [store]);

  const open = () => setAdding(true);
  return (
    <div className="credentials-screen">
      {hasKeys ? (
        <>
          <div className="credentials-screen__header">
            <h2 className="credentials-screen__title">API Keys</h2>
            <Button variant="primary" onClick={open}>
              Add Key
            </Button>
          </div>
          {noneActive && (
            <p className="credentials-screen__hint" role="note">
              No key is active yet. Press "Set Active" on the key to use for notarization.
            </p>
          )}
          <CredentialList />
        </>
      ) : (
        <EmptyCredentials onAdd={open} />
      )}
      {adding && (
        <AddKeyDialog
          form={form}
          onClose={() => setAdding(false)}
          onCancel={() => {
            form.clear();
            setAdding(false);
          }}
          onAdded={() => setAdding(false)}
        />
      )}
    </div>
  );
}
