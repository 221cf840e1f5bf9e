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
  const [adding, setAdding] = useState(false);
  const form = useAddKeyForm((credential) => store.getState().addCredential(credential));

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
