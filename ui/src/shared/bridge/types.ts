import type { CommandArgs, CommandName, CommandResult, StepResult, WorkflowStepName } from './commands';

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
// know them yet, so only the drop is sure to carry them. A browser names no
// paths: its drop carries the files themselves, to be sent with `sendFile`.
export type FileDragEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[]; files?: File[] };

// A file sent to the program, kept in a private folder of its own until
// it is discarded (or the program ends).
export interface SentFile {
  path: string;
  discard(): Promise<void>;
}

export type FileDragListener = (event: FileDragEvent) => void;

// A file the desktop asked the application to open (`tollimerra FILE`, a
// file manager's "Open with"), as an absolute path.
export type OpenedFileListener = (path: string) => void;

// Ends a subscription.
export type Unsubscribe = () => void;

export type SubmissionPhase = 'archiving' | 'hashing' | 'uploading';

// How far the core is with a long piece of work, sent beside the command's
// answer (which stays as it is). Submissions count the bytes of the file
// hashed or sent; archiving has no counts (both 0).
export type ProgressEvent =
  | {
      kind: 'submission';
      file_path: string;
      phase: SubmissionPhase;
      bytes_done: number;
      bytes_total: number;
    }
  | { kind: 'workflow'; file_path: string; preset: string; step: WorkflowStepName; state: 'started' }
  | {
      kind: 'workflow';
      file_path: string;
      preset: string;
      step: WorkflowStepName;
      state: 'finished';
      result: StepResult;
    };

export type ProgressListener = (event: ProgressEvent) => void;

// The window event under which the native window delivers progress events
// to the page; its detail is the event.
export const progressEventName = 'tollimerra:progress';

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

  // Files to open, one call each. Files that came before anyone listened
  // go to the first listener, so a file the window was started with is
  // not lost while the page starts.
  onOpenedFile(listener: OpenedFileListener): Unsubscribe;

  // Progress of the commands under way, for as long as the subscription lasts.
  onProgress(listener: ProgressListener): Unsubscribe;

  writeClipboardText(text: string): Promise<void>;

  // Sends a file the page holds (a browser's drop) to the program, which
  // keeps it under its own name in a private folder; only where the page
  // cannot name paths on the machine (`tollimerra serve`). Rejects with the
  // program's reason for refusing it.
  sendFile?(file: File, onProgress?: (sent: number, total: number) => void): Promise<SentFile>;
}
