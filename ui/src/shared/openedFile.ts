// A file the desktop opened with the application travels to the Notarize
// screen in the navigation's state, so that the screen chooses it when it
// is shown, and again when the same file is opened once more.
export interface OpenedFileState {
  openedPath: string;
}

export function openedFileState(path: string): OpenedFileState {
  return { openedPath: path };
}

// The path in a navigation's state, or null when it carries none.
export function openedPathOf(state: unknown): string | null {
  if (typeof state !== 'object' || state === null) return null;
  const path = (state as Partial<OpenedFileState>).openedPath;
  return typeof path === 'string' && path !== '' ? path : null;
}
