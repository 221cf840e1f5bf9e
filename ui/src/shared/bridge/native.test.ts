import { afterEach, describe, expect, it } from 'vitest';
import { BridgeError } from './errors';
import { createNativeBridge, type ReplyingMessageHandler } from './native';
import { awkwardErrorTexts, deferred, track, type Deferred } from './testing';
import type { FileDragEvent } from './types';

interface PostedMessage {
  request: Record<string, unknown>;
  reply: Deferred<unknown>;
}

// Stands in for WebKit's handler: every postMessage answers a promise that
// the test settles, as the shell does when a command ends.
function heldHandler() {
  const posted: PostedMessage[] = [];
  const handler: ReplyingMessageHandler = {
    postMessage: (message) => {
      const reply = deferred<unknown>();
      posted.push({ request: JSON.parse(message), reply });
      return reply.promise;
    },
  };
  return { handler, posted };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  delete window.__tollimerraShell;
});

describe('native bridge', () => {
  it('settles many calls in flight independently with the reply of each', async () => {
    const shell = heldHandler();
    const bridge = createNativeBridge(shell.handler, window);
    const calls = Array.from({ length: 16 }, (_, index) =>
      track(bridge.invoke('check_status', { submissionId: `S${index}` })),
    );
    await flush();
    for (let index = 15; index >= 0; index -= 1) {
      const message = shell.posted[index]!;
      const id = (message.request.args as { submissionId: string }).submissionId;
      message.reply.resolve(
        JSON.stringify(index % 3 === 0 ? { error: `Status failed for ${id}` } : { ok: `InProgress ${id}` }),
      );
      await flush();
      expect(calls.filter((call) => call.settled > 0)).toHaveLength(16 - index);
    }
    calls.forEach((call, index) => {
      expect(call.settled).toBe(1);
      if (index % 3 === 0) expect(call.reason).toStrictEqual(new BridgeError(`Status failed for S${index}`));
      else expect(call.value).toBe(`InProgress S${index}`);
    });
  });

  it.each(awkwardErrorTexts)('rejects with a BridgeError whose message is the error text itself: %j', async (text) => {
    const shell = heldHandler();
    const bridge = createNativeBridge(shell.handler, window);
    const call = bridge.invoke('delete_credential', { keyId: 'K' });
    await flush();
    shell.posted[0]!.reply.resolve(JSON.stringify({ error: text }));
    const reason = await call.then(
      () => expect.fail('the call resolved'),
      (error: unknown) => error,
    );
    expect(reason).toBeInstanceOf(BridgeError);
    expect((reason as BridgeError).message).toBe(text);
  });

  it('sends each service as its own request and reads the replies', async () => {
    const shell = heldHandler();
    const bridge = createNativeBridge(shell.handler, window);
    const filter = { name: 'Notarizable files', extensions: ['app', 'dmg', 'zip', 'pkg'] };
    const answers = [
      bridge.invoke('list_credentials'),
      bridge.openFile({ filter }),
      bridge.notifications.isPermissionGranted(),
      bridge.notifications.requestPermission(),
      bridge.notifications.show({ title: 'Accepted', body: 'App.zip' }),
      bridge.reveal('/home/dev/App.app'),
      bridge.writeClipboardText('abc'),
    ];
    await flush();
    expect(shell.posted.map((message) => message.request)).toEqual([
      { kind: 'invoke', command: 'list_credentials', args: {} },
      { kind: 'open_file', filter },
      { kind: 'notification_permission' },
      { kind: 'notification_request' },
      { kind: 'notification_show', title: 'Accepted', body: 'App.zip' },
      { kind: 'reveal', path: '/home/dev/App.app' },
      { kind: 'clipboard_write', text: 'abc' },
    ]);
    const replies = [[], null, true, 'granted', null, null, null];
    shell.posted.forEach((message, index) => message.reply.resolve(JSON.stringify({ ok: replies[index] })));
    expect(await Promise.all(answers)).toEqual([[], null, true, 'granted', undefined, undefined, undefined]);
  });

  it('rejects with a BridgeError when WebKit refuses the message or the reply is malformed', async () => {
    for (const [settle, expected] of [
      [(d: Deferred<unknown>) => d.reject(new Error('no handler')), 'no handler'],
      [(d: Deferred<unknown>) => d.resolve(42), 'The window shell answered with a number instead of a reply'],
      [(d: Deferred<unknown>) => d.resolve('{"neither":1}'), 'The window shell answered with a reply of unknown shape'],
      [(d: Deferred<unknown>) => d.resolve('not json'), 'The window shell answered with text that is not JSON'],
    ] as const) {
      const shell = heldHandler();
      const call = createNativeBridge(shell.handler, window).invoke('get_history');
      await flush();
      settle(shell.posted[0]!.reply);
      await expect(call).rejects.toStrictEqual(new BridgeError(expected));
    }
  });

  it('delivers the file drags the shell reports to each subscriber until it unsubscribes', () => {
    const bridge = createNativeBridge(heldHandler().handler, window);
    const first: FileDragEvent[] = [];
    const second: FileDragEvent[] = [];
    const endFirst = bridge.onFileDrag((event) => first.push(event));
    bridge.onFileDrag((event) => second.push(event));
    window.__tollimerraShell!.fileDrag({ type: 'enter', paths: [] });
    endFirst();
    window.__tollimerraShell!.fileDrag({ type: 'drop', paths: ['/a/b c.app', '/ü.zip'] });
    expect(first).toEqual([{ type: 'enter', paths: [] }]);
    expect(second).toEqual([
      { type: 'enter', paths: [] },
      { type: 'drop', paths: ['/a/b c.app', '/ü.zip'] },
    ]);
  });

  it('keeps the files the shell opens until the page listens, then delivers each as it comes', () => {
    const bridge = createNativeBridge(heldHandler().handler, window);
    window.__tollimerraShell!.openFiles(['/w/Started With.dmg', '/ü.zip']);
    const opened: string[] = [];
    const stop = bridge.onOpenedFile((path) => opened.push(path));
    expect(opened).toEqual(['/w/Started With.dmg', '/ü.zip']);
    window.__tollimerraShell!.openFiles(['/w/Later.pkg']);
    stop();
    // With no listener left, a file waits for the next one instead of being lost.
    window.__tollimerraShell!.openFiles(['/w/After.app']);
    expect(opened).toEqual(['/w/Started With.dmg', '/ü.zip', '/w/Later.pkg']);
    const next: string[] = [];
    bridge.onOpenedFile((path) => next.push(path));
    expect(next).toEqual(['/w/After.app']);
  });
});
