import { CredentialList } from '../../shared/credentials';

export function CredentialsScreen() {
  return <CredentialList />;
}
