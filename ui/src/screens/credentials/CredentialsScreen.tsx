import './CredentialsScreen.css';
import { useEffect, useState } from 'react';
import { useAppStores, useCredentials } from '../../shared/stores';
import { Button } from '../../shared/ui';
import { AddKeyDialog } from './AddKeyDialog';
import { CredentialList } from './CredentialList';
import { EmptyCredentials } from './EmptyCredentials';
import { useAddKeyForm } from './useAddKeyForm';

// The stored API keys: list, add, test, make active, delete.
export function CredentialsScreen() {
  const store = useAppStores().credentials;
  const hasKeys = useCredentials((state) => state.credentials.length > 0);
  // Adding never activates a key; the first one needs "Set Active" too.
  const noneActive = useCredentials((state) => state.activeCredentialKeyId === null);
  const [adding, setAdding] = useState(false);
  const form = useAddKeyForm({
    add: (credential) => store.getState().addCredential(credential),
    addFromFile: (credential) => store.getState().addCredentialFromFile(credential),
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
