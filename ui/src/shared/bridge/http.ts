import type { CommandName } from './commands';
import { FileDragListeners, ProgressListeners } from './listeners';
import type { Bridge, FileFilter, NotificationPermission, ProgressEvent } from './types';
import { BridgeError, errorText } from './errors';
import { fetchEventStream, type EventStreamSource } from './eventStream';

// What the HTTP bridge needs from the browser; tests hand in stand-ins.
export interface HttpBridgeEnvironment {
  fetch: typeof fetch;
  // The per-start token of the server, sent with every call; null when the
  // page was opened without it.
  sessionToken: string | null;
  // Asks for a path where the native window would show a file dialog;
  // answers null when the user cancels.
  askForPath(message: string): string | null;
  notifications?: {
    permission(): NotificationPermission;
    requestPermission(): Promise<NotificationPermission>;
    show(title: string, body: string): void;
  };
  clipboard?: { writeText(text: string): Promise<void> };
  // Where drag events are watched (the window).
  dragTarget?: EventTarget;
  // Opens the server's event stream with the given request headers.
  openEventStream?: (path: string, headers: Record<string, string>) => EventStreamSource;
}

// The bridge of `tollimerra serve`: commands and reveal are posted to the
// loopback server that served the page, with its token in a header;
// everything else uses the browser's own facilities.
export function createHttpBridge(environment: HttpBridgeEnvironment): Bridge {
  const dragListeners = new FileDragListeners();
  let detachDrag: (() => void) | null = null;
  const progressListeners = new ProgressListeners();
  let eventStream: EventStreamSource | null = null;

  async function post(path: string, body: unknown): Promise<unknown> {
    return send(path, JSON.stringify(body), 'application/json');
  }

  async function send(path: string, body: BodyInit, contentType: string): Promise<unknown> {
    let response: Response;
    try {
      response = await environment.fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': contentType, [sessionTokenHeader]: environment.sessionToken ?? '' },
        body,
        credentials: 'omit',
      });
    } catch (reason) {
      throw new BridgeError(`Cannot reach the Tollimerra server: ${errorText(reason)}`);
    }
    const text = await response.text().catch((reason: unknown) => {
      throw new BridgeError(`The Tollimerra server's answer could not be read: ${errorText(reason)}`);
    });
    // Any other status carries the failure's own text as the whole body.
    if (response.status !== 200) throw new BridgeError(text);
    try {
      return JSON.parse(text);
    } catch {
      throw new BridgeError('The Tollimerra server answered with text that is not JSON');
    }
  }

  function attachDrag(target: EventTarget): () => void {
    let depth = 0;
    const onEnter = (event: Event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth += 1;
      if (depth === 1) dragListeners.emit({ type: 'enter', paths: [] });
    };
    const onOver = (event: Event) => {
      if (carriesFiles(event)) event.preventDefault();
    };
    const onLeave = (event: Event) => {
      if (!carriesFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) dragListeners.emit({ type: 'leave' });
    };
    const onDrop = (event: Event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth = 0;
      const files = Array.from((event as DragEvent).dataTransfer?.files ?? []);
      dragListeners.emit({ type: 'drop', paths: droppedPaths(event as DragEvent), files });
    };
    target.addEventListener('dragenter', onEnter);
    target.addEventListener('dragover', onOver);
    target.addEventListener('dragleave', onLeave);
    target.addEventListener('drop', onDrop);
    return () => {
      target.removeEventListener('dragenter', onEnter);
      target.removeEventListener('dragover', onOver);
      target.removeEventListener('dragleave', onLeave);
      target.removeEventListener('drop', onDrop);
    };
  }

  const notifications = environment.notifications;

  return {
    kind: 'http',
    invoke: (command: CommandName, args?: object) => post('/api/invoke', { command, args: args ?? {} }) as never,
    // A typed path is checked as a file dialog's filter would: of one of
    // the filter's types, and there (a bundle such as .app as a folder,
    // anything else as a file).
    openFile: async (options) => {
      const answer = environment.askForPath(pathPrompt(options.filter));
      const path = answer?.trim() ?? '';
      if (path === '') return null;
      const extensions = options.filter.extensions.map((extension) => `.${extension}`);
      const lower = path.toLowerCase();
      const extension = extensions.find((candidate) => lower.endsWith(candidate));
      if (extension === undefined) {
        throw new BridgeError(`Not one of the ${options.filter.name.toLowerCase()} (${extensions.join(', ')}): ${path}`);
      }
      const { kind } = (await post('/api/path-kind', { path })) as { kind: string };
      const wanted = bundleExtensions.includes(extension) ? 'folder' : 'file';
      if (kind === 'missing') throw new BridgeError(`No such file: ${path}`);
      if (kind !== wanted) throw new BridgeError(`Not a ${extension} ${wanted === 'folder' ? 'bundle' : 'file'}: ${path}`);
      return path;
    },
    sendFile: async (file, onProgress) => {
      const { upload } = (await post('/api/upload/start', { name: file.name, size: file.size })) as { upload: string };
      const discard = async () => {
        await post('/api/upload/discard', { upload });
      };
      try {
        // One piece at least, so that an empty file arrives too.
        let offset = 0;
        do {
          const end = Math.min(file.size, offset + uploadPieceBytes);
          const query = `upload=${encodeURIComponent(upload)}&offset=${offset}`;
          await send(`/api/upload/piece?${query}`, file.slice(offset, end), 'application/octet-stream');
          offset = end;
          onProgress?.(offset, file.size);
        } while (offset < file.size);
        const { path } = (await post('/api/upload/finish', { upload })) as { path: string };
        return { path, discard };
      } catch (reason) {
        await discard().catch(() => undefined);
        throw reason;
      }
    },
    notifications: {
      isPermissionGranted: async () => notifications?.permission() === 'granted',
      requestPermission: async () => {
        if (!notifications) throw new BridgeError('This browser does not offer notifications');
        return notifications.requestPermission();
      },
      show: async ({ title, body }) => {
        if (!notifications) throw new BridgeError('This browser does not offer notifications');
        if (notifications.permission() !== 'granted') throw new BridgeError('Notifications are not permitted');
        notifications.show(title, body);
      },
    },
    reveal: async (path) => {
      await post('/api/reveal', { path });
    },
    // A browser page is never asked to open a file by the desktop.
    onOpenedFile: () => () => undefined,
    onFileDrag: (listener) => {
      const unsubscribe = dragListeners.add(listener);
      if (!detachDrag && environment.dragTarget) detachDrag = attachDrag(environment.dragTarget);
      return () => {
        unsubscribe();
        if (dragListeners.size === 0 && detachDrag) {
          detachDrag();
          detachDrag = null;
        }
      };
    },
    // One stream for all subscribers, open while there is any.
    onProgress: (listener) => {
      const unsubscribe = progressListeners.add(listener);
      if (!eventStream && environment.openEventStream) {
        eventStream = environment.openEventStream('/api/events', {
          [sessionTokenHeader]: environment.sessionToken ?? '',
        });
        eventStream.onmessage = (message) => {
          let event: ProgressEvent;
          try {
            event = JSON.parse(message.data) as ProgressEvent;
          } catch {
            console.error('Progress event that is not JSON:', message.data);
            return;
          }
          progressListeners.emit(event);
        };
      }
      return () => {
        unsubscribe();
        if (progressListeners.size === 0 && eventStream) {
          eventStream.close();
          eventStream = null;
        }
      };
    },
    writeClipboardText: async (text) => {
      if (!environment.clipboard) throw new BridgeError('The clipboard cannot be reached from this page');
      try {
        await environment.clipboard.writeText(text);
      } catch (reason) {
        throw new BridgeError(`Copying to the clipboard failed: ${errorText(reason)}`);
      }
    },
  };
}

// Bundles are folders; every other type is one file.
const bundleExtensions = ['.app'];

// The size of each piece a sent file travels in: well under what the
// server takes in one request, and quick to send.
const uploadPieceBytes = 4 * 1024 * 1024;

function pathPrompt(filter: FileFilter): string {
  const extensions = filter.extensions.map((extension) => `.${extension}`).join(', ');
  return `Absolute path of the file to open (${filter.name}: ${extensions})`;
}

function carriesFiles(event: Event): boolean {
  const types = (event as DragEvent).dataTransfer?.types;
  return types ? Array.from(types).includes('Files') : false;
}

// A browser hands the page no paths of dropped files; a file manager's
// drag may still carry their file: URIs as a URI list.
export function droppedPaths(event: Pick<DragEvent, 'dataTransfer'>): string[] {
  const list = event.dataTransfer?.getData('text/uri-list') ?? '';
  const paths: string[] = [];
  for (const line of list.split(/\r?\n/)) {
    const entry = line.trim();
    if (entry === '' || entry.startsWith('#') || !entry.startsWith('file://')) continue;
    try {
      const url = new URL(entry);
      if (url.host === '' || url.host === 'localhost') paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not a URI: nothing to take from this line.
    }
  }
  return paths;
}

export const sessionTokenHeader = 'X-Tollimerra-Token';
const sessionTokenKey = 'tollimerra.sessionToken';

// The printed address carries the server's token in its query. The page
// keeps it in this tab's storage of its own origin, which includes the port,
// so no other listener on the machine and no other instance ever receives
// it, and takes it out of the address bar and the history at once.
export function takeSessionToken(scope: Pick<Window, 'location' | 'history' | 'sessionStorage'>): string | null {
  const address = new URL(scope.location.href);
  const fromAddress = address.searchParams.get('token');
  if (fromAddress !== null) {
    address.searchParams.delete('token');
    scope.history.replaceState(scope.history.state, '', `${address.pathname}${address.search}${address.hash}`);
    try {
      scope.sessionStorage.setItem(sessionTokenKey, fromAddress);
    } catch {
      // Storage refused (a private mode): the token still serves this page.
    }
    return fromAddress;
  }
  try {
    return scope.sessionStorage.getItem(sessionTokenKey);
  } catch {
    return null;
  }
}

// The environment of a real browser page.
export function browserEnvironment(scope: Window & typeof globalThis): HttpBridgeEnvironment {
  const NotificationApi: typeof Notification | undefined =
    typeof scope.Notification === 'function' ? scope.Notification : undefined;
  return {
    fetch: scope.fetch.bind(scope),
    sessionToken: takeSessionToken(scope),
    askForPath: (message) => scope.prompt(message),
    notifications: NotificationApi
      ? {
          permission: () => NotificationApi.permission,
          requestPermission: () => NotificationApi.requestPermission(),
          show: (title, body) => {
            new NotificationApi(title, { body });
          },
        }
      : undefined,
    clipboard: scope.navigator.clipboard,
    dragTarget: scope,
    openEventStream: (path, headers) => fetchEventStream(scope.fetch.bind(scope), path, headers),
  };
}
