// What differs between the systems the page runs on: which modifier the
// shortcuts answer, how a shortcut is written, and which keychain holds the
// keys. The page and the core always run on the same machine (the window,
// or `serve` on loopback), so the page's own system is the core's.
export type PlatformName = 'macos' | 'linux';

export interface PlatformConventions {
  name: PlatformName;
  // Whether a key press carries the shortcut modifier: ⌘ on macOS, Ctrl
  // elsewhere.
  hasShortcutModifier(event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey'>): boolean;
  // How the status bar writes a shortcut: "⌘N" on macOS, "Ctrl+N" elsewhere.
  shortcutLabel(key: string): string;
  // The store the Credentials screen names as the home of the keys.
  keychainName: string;
}

const conventions: Record<PlatformName, PlatformConventions> = {
  macos: {
    name: 'macos',
    hasShortcutModifier: (event) => event.metaKey,
    shortcutLabel: (key) => `⌘${key}`,
    keychainName: 'the macOS Keychain',
  },
  linux: {
    name: 'linux',
    hasShortcutModifier: (event) => event.ctrlKey,
    shortcutLabel: (key) => `Ctrl+${key}`,
    keychainName: 'the system keychain (Secret Service)',
  },
};

export function conventionsFor(name: PlatformName): PlatformConventions {
  return conventions[name];
}

// The parts of the browser's navigator that name the system.
export interface NavigatorLike {
  platform?: string;
  userAgent?: string;
  userAgentData?: { platform?: string };
}

// Chromium's client hints say "macOS"; WebKit's navigator.platform says
// "MacIntel" on macOS and "Linux x86_64" under WebKitGTK. Everything that is
// not a Mac gets the Linux conventions, the only other system the core runs
// on.
export function detectPlatform(navigator: NavigatorLike | undefined): PlatformName {
  const names = [navigator?.userAgentData?.platform, navigator?.platform, navigator?.userAgent];
  const name = names.find((candidate) => candidate !== undefined && candidate !== '') ?? '';
  return /^mac|macintosh|mac os x/i.test(name) ? 'macos' : 'linux';
}
