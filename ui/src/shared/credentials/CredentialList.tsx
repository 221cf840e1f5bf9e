import './CredentialList.css';
import { useCredentialList } from './useCredentialList';

// The stored credentials, or the failed command's text exactly as it came.
export function CredentialList() {
  const state = useCredentialList();
  return (
    <section data-testid="credential-list" data-state={state.status}>
      {state.status === 'loading' && <p className="credential-list__empty">Loading credentials…</p>}
      {state.status === 'failed' && (
        <p className="credential-list__error" role="alert" data-testid="command-error">
          {state.error}
        </p>
      )}
      {state.status === 'loaded' && state.credentials.length === 0 && (
        <p className="credential-list__empty">No credential configured</p>
      )}
      {state.status === 'loaded' && state.credentials.length > 0 && (
        <ul className="credential-list">
          {state.credentials.map((credential) => (
            <li className="credential-list__item" key={credential.key_id}>
              <span>{credential.label}</span>
              <span className="credential-list__key">{credential.key_id}</span>
              {credential.is_active && <span className="credential-list__active">Active</span>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
