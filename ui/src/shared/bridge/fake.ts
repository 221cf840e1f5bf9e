import type { CommandArgs, CommandName, CommandResult } from './commands';
import { asBridgeError, BridgeError } from './errors';
import { FileDragListeners, OpenedFileListeners, ProgressListeners } from './listeners';
import type { Bridge, FileDragEvent, NotificationPermission, ProgressEvent } from './types';

export type FakeHandlers = {
  [K in CommandName]?: (args: CommandArgs<K>) => CommandResult<K> | Promise<CommandResult<K>>;
};

export interface FakeCall {
  command: CommandName;
  args: unknown;
}

export interface FakeBridge extends Bridge {
  readonly calls: FakeCall[];
  readonly shown: { title: string; body: string }[];
  readonly revealed: string[];
  readonly clipboard: string[];
  // The answer of the next file dialogs (null: the user cancels).
  fileDialogAnswer: string | null;
  notificationPermission: NotificationPermission;
  emitFileDrag(event: FileDragEvent): void;
  emitOpenedFile(path: string): void;
  emitProgress(event: ProgressEvent): void;
}

// A backend in memory so that screens run and are tested without a core.
// A command without a handler fails like an unknown command of the core;
// a handler fails the call by throwing its error text, which reaches the
// page as a BridgeError like every failure of a real bridge.
export function createFakeBridge(handlers: FakeHandlers = {}): FakeBridge {
  const dragListeners = new FileDragListeners();
  const openedFileListeners = new OpenedFileListeners();
  const progressListeners = new ProgressListeners();
  const fake: FakeBridge = {
    kind: 'fake',
    calls: [],
    shown: [],
    revealed: [],
    clipboard: [],
    fileDialogAnswer: null,
    notificationPermission: 'granted',
    invoke: async <K extends CommandName>(command: K, args?: CommandArgs<K>) => {
      const values = (args ?? {}) as CommandArgs<K>;
      fake.calls.push({ command, args: values });
      const handler = handlers[command] as ((args: CommandArgs<K>) => unknown) | undefined;
      if (!handler) throw new BridgeError(`command ${command} not found`);
      try {
        return (await handler(values)) as CommandResult<K>;
      } catch (reason) {
        throw asBridgeError(reason);
      }
    },
    openFile: async () => fake.fileDialogAnswer,
    notifications: {
      isPermissionGranted: async () => fake.notificationPermission === 'granted',
      requestPermission: async () => fake.notificationPermission,
      show: async (notification) => {
        fake.shown.push(notification);
      },
    },
    reveal: async (path) => {
      fake.revealed.push(path);
    },
    onFileDrag: (listener) => dragListeners.add(listener),
    writeClipboardText: async (text) => {
      fake.clipboard.push(text);
    },
    emitFileDrag: (event) => dragListeners.emit(event),
    onOpenedFile: (listener) => openedFileListeners.add(listener),
    emitOpenedFile: (path) => openedFileListeners.emit(path),
    onProgress: (listener) => progressListeners.add(listener),
    emitProgress: (event) => progressListeners.emit(event),
  };
  return fake;
}
