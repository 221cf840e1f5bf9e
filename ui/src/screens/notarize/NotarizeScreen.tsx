import { CredentialList } from '../../shared/credentials';

// Until the submission form arrives, the start screen shows what the core
// answers for the stored credentials.
export function NotarizeScreen() {
  return (
    <div>
      <h2 className="screen-heading">Credentials</h2>
      <CredentialList />
    </div>
  );
}
