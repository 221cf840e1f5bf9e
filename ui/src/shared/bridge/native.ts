import type { CommandName } from './commands';
import { FileDragListeners, OpenedFileListeners } from './listeners';
import type { Bridge, FileDragEvent, NotificationPermission, ProgressEvent } from './types';
import { progressEventName } from './types';
import { asBridgeError } from './errors';
import { settleReply, type ShellRequest } from './wire';

// The name under which the native window registers its message handler.
export const nativeHandlerName = 'tollimerra';

// A WebKit script message handler registered with reply: postMessage
// answers a promise that settles with the handler's reply.
export interface ReplyingMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

// What the native window calls on the page to deliver file-drag events
// and the files the desktop asked it to open.
export interface NativeShellHooks {
  fileDrag(event: FileDragEvent): void;
  openFiles(paths: string[]): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyingMessageHandler | undefined> };
    __tollimerraShell?: NativeShellHooks;
  }
}

export function findNativeHandler(scope: Window): ReplyingMessageHandler | undefined {
  return scope.webkit?.messageHandlers?.[nativeHandlerName];
}

// The bridge inside the application window: every call is one message to
// the shell, and the promise WebKit hands back settles with its reply.
export function createNativeBridge(handler: ReplyingMessageHandler, scope: Window): Bridge {
  const dragListeners = new FileDragListeners();
  const openedFileListeners = new OpenedFileListeners();
  scope.__tollimerraShell = Object.freeze({
    fileDrag: (event: FileDragEvent) => dragListeners.emit(event),
    openFiles: (paths: string[]) => {
      for (const path of paths) openedFileListeners.emit(path);
    },
  });

  async function send(request: ShellRequest): Promise<unknown> {
    let text: unknown;
    try {
      text = await handler.postMessage(JSON.stringify(request));
    } catch (reason) {
      // WebKit itself refused the message; the shell never saw it.
      throw asBridgeError(reason);
    }
    return settleReply(text);
  }

  return {
    kind: 'native',
    invoke: (command: CommandName, args?: object) =>
      send({ kind: 'invoke', command, args: args ?? {} }) as never,
    openFile: async (options) => (await send({ kind: 'open_file', filter: options.filter })) as string | null,
    notifications: {
      isPermissionGranted: async () => (await send({ kind: 'notification_permission' })) === true,
      requestPermission: async () =>
        (await send({ kind: 'notification_request' })) as NotificationPermission,
      show: async ({ title, body }) => {
        await send({ kind: 'notification_show', title, body });
      },
    },
    reveal: async (path) => {
      await send({ kind: 'reveal', path });
    },
    onFileDrag: (listener) => dragListeners.add(listener),
    onOpenedFile: (listener) => openedFileListeners.add(listener),
    // The window dispatches each event on the page's window object.
    onProgress: (listener) => {
      const receive = (event: Event) => listener((event as CustomEvent<ProgressEvent>).detail);
      scope.addEventListener(progressEventName, receive);
      return () => scope.removeEventListener(progressEventName, receive);
    },
    writeClipboardText: async (text) => {
      await send({ kind: 'clipboard_write', text });
    },
  };
}
