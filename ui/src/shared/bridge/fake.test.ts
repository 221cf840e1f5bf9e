import { describe, expect, it } from 'vitest';
import { BridgeError, errorText } from './errors';
import { createFakeBridge } from './fake';

describe('fake bridge', () => {
  it('fails like the real bridges: a BridgeError carrying the text unchanged', async () => {
    const bridge = createFakeBridge({
      get_history: () => {
        throw 'Failed to fetch history (HTTP 401)';
      },
      get_log: () => {
        throw new Error('Log failed: 名前 ✓');
      },
    });
    await expect(bridge.invoke('get_history')).rejects.toStrictEqual(
      new BridgeError('Failed to fetch history (HTTP 401)'),
    );
    await expect(bridge.invoke('get_log', { submissionId: 'S' })).rejects.toStrictEqual(
      new BridgeError('Log failed: 名前 ✓'),
    );
    await expect(bridge.invoke('check_status', { submissionId: 'S' })).rejects.toStrictEqual(
      new BridgeError('command check_status not found'),
    );
  });

  it('reads the text of every kind of rejection', () => {
    expect(errorText(new BridgeError('Keyring error: locked'))).toBe('Keyring error: locked');
    expect(errorText('plain')).toBe('plain');
    expect(errorText(42)).toBe('42');
  });
});
