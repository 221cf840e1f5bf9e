import { describe, expect, it } from 'vitest';
import { conventionsFor, detectPlatform } from './conventions';

describe('platform conventions', () => {
  it.each([
    [{ userAgentData: { platform: 'macOS' }, platform: 'MacIntel' }, 'macos'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15' }, 'macos'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15' }, 'macos'],
    [{ userAgentData: { platform: 'Linux' }, platform: 'Linux x86_64' }, 'linux'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15' }, 'linux'],
    // Client hints win over a platform string that says otherwise.
    [{ userAgentData: { platform: 'Linux' }, platform: 'MacIntel' }, 'linux'],
    [{}, 'linux'],
    [undefined, 'linux'],
  ] as const)('%j is %s', (navigator, name) => {
    expect(detectPlatform(navigator)).toBe(name);
  });

  it('writes shortcuts and names the keychain per system', () => {
    const mac = conventionsFor('macos');
    const linux = conventionsFor('linux');
    expect(['N', 'K', ','].map(mac.shortcutLabel)).toEqual(['⌘N', '⌘K', '⌘,']);
    expect(['N', 'K', ','].map(linux.shortcutLabel)).toEqual(['Ctrl+N', 'Ctrl+K', 'Ctrl+,']);
    expect(mac.keychainName).toBe('the macOS Keychain');
    expect(linux.keychainName).toBe('the system keychain (Secret Service)');
  });

  it.each([
    ['macos', { metaKey: true, ctrlKey: false }, true],
    ['macos', { metaKey: false, ctrlKey: true }, false],
    ['linux', { metaKey: false, ctrlKey: true }, true],
    ['linux', { metaKey: true, ctrlKey: false }, false],
  ] as const)('on %s the press %j carries the shortcut modifier: %s', (name, press, expected) => {
    expect(conventionsFor(name).hasShortcutModifier(press)).toBe(expected);
  });
});
