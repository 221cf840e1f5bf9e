export { CredentialList } from './CredentialList';
export { useCredentialList, type CredentialListState } from './useCredentialList';
