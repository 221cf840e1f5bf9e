export * from './credentialStore';
