import type { OpenFileOptions } from '../../shared/bridge';

const notarizableExtensions = ['app', 'dmg', 'zip', 'pkg'];

export const unsupportedFileText = 'Unsupported file type. Drop .app, .dmg, .zip, or .pkg.';

export const notarizableDialog: OpenFileOptions = {
  filter: { name: 'Notarizable files', extensions: notarizableExtensions },
};

// Case-insensitive, so Tool.PKG counts like tool.pkg.
export function isNotarizable(path: string): boolean {
  const lower = path.toLowerCase();
  return notarizableExtensions.some((extension) => lower.endsWith(`.${extension}`));
}

// A browser can send one file, not a folder: a bundle must be zipped first.
export const unsendableFileText =
  'Only a .zip, .dmg or .pkg file can be sent from the browser. Zip an .app first, or click the box to type its path.';

export function isSendable(name: string): boolean {
  const lower = name.toLowerCase();
  return ['zip', 'dmg', 'pkg'].some((extension) => lower.endsWith(`.${extension}`));
}

// What a notarization ticket can be stapled to: bundles, disk images and
// flat packages (a zip archive cannot carry one).
export function isStapleable(path: string): boolean {
  const lower = path.toLowerCase();
  return ['app', 'dmg', 'pkg'].some((extension) => lower.endsWith(`.${extension}`));
}

export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// 45s under a minute, 2m 5s from then on.
export function formatElapsed(seconds: number): string {
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}
