import type { CommandArgs, CommandName, CommandResult } from './commands';

// A file filter of the open dialog: a display name and extensions without dots.
export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenFileOptions {
  filter: FileFilter;
}

export type NotificationPermission = 'granted' | 'denied' | 'default';

// Files dragged over the window. Paths are absolute; a drag-enter may not
// know them yet, so only the drop is sure to carry them.
export type FileDragEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[] };

export type FileDragListener = (event: FileDragEvent) => void;

// Ends a subscription.
export type Unsubscribe = () => void;

// Everything the page may ask of the program around it. Every promise
// settles exactly once; a failure rejects with a BridgeError whose message
// is the error text exactly as the core wrote it.
export interface Bridge {
  // Which program answers: the native window, the loopback server of
  // `tollimerra serve`, or a fake in tests.
  readonly kind: 'native' | 'http' | 'fake';

  invoke<K extends CommandName>(command: K, args?: CommandArgs<K>): Promise<CommandResult<K>>;

  // The chosen absolute path, or null when the user cancels.
  openFile(options: OpenFileOptions): Promise<string | null>;

  notifications: {
    isPermissionGranted(): Promise<boolean>;
    requestPermission(): Promise<NotificationPermission>;
    show(notification: { title: string; body: string }): Promise<void>;
  };

  // Shows the item selected in its folder in the file manager.
  reveal(path: string): Promise<void>;

  onFileDrag(listener: FileDragListener): Unsubscribe;

  writeClipboardText(text: string): Promise<void>;
}
