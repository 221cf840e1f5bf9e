import { render } from '@testing-library/react';
import { App } from '../../app/App';
import { createFakeBridge, type CredentialSummary, type FakeHandlers } from '../../shared/bridge';
import type { PlatformName } from '../../shared/platform';
import { createTestStores } from '../../shared/stores/testing';

// A keychain in memory that answers the credential commands as the core
// does: added keys are not active, deleting the active key leaves none
// active, and only listed keys can be made active.
export function fakeKeychain(initial: CredentialSummary[], handlers: FakeHandlers = {}) {
  const keys = initial.map((key) => ({ ...key }));
  const bridge = createFakeBridge({
    list_credentials: () => keys.map((key) => ({ ...key })),
    add_credential: ({ keyId, issuerId, label }) => {
      const stored = keys.find((key) => key.key_id === keyId);
      if (stored) Object.assign(stored, { issuer_id: issuerId, label });
      else keys.push({ key_id: keyId, issuer_id: issuerId, label, is_active: false });
      return null;
    },
    delete_credential: ({ keyId }) => {
      const index = keys.findIndex((key) => key.key_id === keyId);
      if (index >= 0) keys.splice(index, 1);
      return null;
    },
    set_active_credential: ({ keyId }) => {
      if (!keys.some((key) => key.key_id === keyId)) throw `Credential not found: ${keyId}`;
      for (const key of keys) key.is_active = key.key_id === keyId;
      return null;
    },
    test_credential: () => ({ connected: true, message: 'Connected successfully' }),
    ...handlers,
  });
  return { bridge, keys };
}

// The whole UI opened at the credentials screen.
export function showCredentials(bridge: ReturnType<typeof createFakeBridge>, platform: PlatformName = 'macos') {
  window.history.replaceState(null, '', '/credentials');
  const stores = createTestStores(bridge);
  render(<App bridge={bridge} stores={stores} platform={platform} />);
  return stores;
}

export const issuer = '69a6de70-03db-47e3-e053-5b8c7c11a4d1';

export const sampleKey = ['-----BEGIN PRIVATE KEY-----', 'MIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg', '-----END PRIVATE KEY-----'].join(
  '\n',
);
