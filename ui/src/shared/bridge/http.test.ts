import { describe, expect, it } from 'vitest';
import { BridgeError } from './errors';
import { createHttpBridge, droppedPaths, takeSessionToken, type HttpBridgeEnvironment } from './http';
import { awkwardErrorTexts, deferred, track, type Deferred } from './testing';
import type { EventStreamSource } from './eventStream';
import type { FileDragEvent, ProgressEvent } from './types';

interface PendingRequest {
  path: string;
  headers: Record<string, string>;
  credentials: RequestCredentials | undefined;
  body: { command?: string; args?: unknown; path?: string };
  answer: Deferred<Response>;
}

// A fetch that keeps every request pending until the test answers it.
function heldFetch() {
  const pending: PendingRequest[] = [];
  const fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const answer = deferred<Response>();
    pending.push({
      path: String(input),
      headers: init?.headers as Record<string, string>,
      credentials: init?.credentials,
      body: JSON.parse(String(init?.body)),
      answer,
    });
    return answer.promise;
  }) as typeof globalThis.fetch;
  return { fetch, pending };
}

function environment(overrides: Partial<HttpBridgeEnvironment> = {}): HttpBridgeEnvironment {
  return { fetch: heldFetch().fetch, sessionToken: 'f00d', askForPath: () => null, ...overrides };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('HTTP bridge', () => {
  it('settles many calls in flight independently, each with its own answer, in any order', async () => {
    const server = heldFetch();
    const bridge = createHttpBridge(environment({ fetch: server.fetch }));
    const calls = Array.from({ length: 24 }, (_, index) =>
      track(bridge.invoke('delete_credential', { keyId: `K${index}` })),
    );
    await flush();
    expect(server.pending).toHaveLength(24);
    // Answer in an order unrelated to the order of the calls; odd ones fail.
    const order = server.pending.map((_, index) => (index * 7) % 24);
    for (const index of order) {
      const request = server.pending[index]!;
      const keyId = (request.body.args as { keyId: string }).keyId;
      const response =
        index % 2 === 0
          ? new Response(JSON.stringify(`done ${keyId}`), { status: 200 })
          : new Response(`Credential not found: ${keyId}`, { status: 422 });
      request.answer.resolve(response);
      await flush();
      // Only the answered call has settled; it settled once.
      expect(calls[index]!.settled).toBe(1);
    }
    calls.forEach((call, index) => {
      expect(call.settled).toBe(1);
      if (index % 2 === 0) expect(call.value).toBe(`done K${index}`);
      else expect(call.reason).toStrictEqual(new BridgeError(`Credential not found: K${index}`));
    });
  });

  it('posts the command and its arguments, an empty object when none are given', async () => {
    const server = heldFetch();
    const bridge = createHttpBridge(environment({ fetch: server.fetch }));
    void bridge.invoke('list_credentials');
    void bridge.invoke('test_credential', { keyId: 'K' });
    await flush();
    expect(server.pending.map(({ path, body }) => ({ path, body }))).toEqual([
      { path: '/api/invoke', body: { command: 'list_credentials', args: {} } },
      { path: '/api/invoke', body: { command: 'test_credential', args: { keyId: 'K' } } },
    ]);
  });

  it('sends the session token as a header and no cookies', async () => {
    const server = heldFetch();
    const bridge = createHttpBridge(environment({ fetch: server.fetch }));
    void bridge.invoke('list_credentials');
    void bridge.reveal('/a');
    await flush();
    for (const request of server.pending) {
      expect(request.headers['X-Tollimerra-Token']).toBe('f00d');
      expect(request.credentials).toBe('omit');
    }
    expect(server.pending).toHaveLength(2);
  });

  it.each(awkwardErrorTexts.flatMap((text) => [400, 404, 422, 403].map((status) => [status, text] as const)))(
    'rejects a %i answer with a BridgeError whose message is its body: %j',
    async (status, text) => {
      const fetch = (async () => new Response(text, { status })) as typeof globalThis.fetch;
      const bridge = createHttpBridge(environment({ fetch }));
      const reason = await bridge.invoke('get_history').then(
        () => expect.fail('the call resolved'),
        (error: unknown) => error,
      );
      expect(reason).toBeInstanceOf(BridgeError);
      expect((reason as BridgeError).message).toBe(text);
    },
  );

  it('resolves JSON results of every shape, null included', async () => {
    for (const value of [null, false, 0, 'Accepted', ['a'], { connected: true, message: 'ü' }]) {
      const fetch = (async () => new Response(JSON.stringify(value), { status: 200 })) as typeof globalThis.fetch;
      await expect(createHttpBridge(environment({ fetch })).invoke('get_history')).resolves.toEqual(value);
    }
  });

  it('turns an unreachable server and an unreadable answer into error texts', async () => {
    const refused = (async () => {
      throw new TypeError('Failed to fetch');
    }) as typeof globalThis.fetch;
    await expect(createHttpBridge(environment({ fetch: refused })).invoke('get_history')).rejects.toStrictEqual(
      new BridgeError('Cannot reach the Tollimerra server: Failed to fetch'),
    );
    const garbled = (async () => new Response('<html>', { status: 200 })) as typeof globalThis.fetch;
    await expect(createHttpBridge(environment({ fetch: garbled })).invoke('get_history')).rejects.toStrictEqual(
      new BridgeError('The Tollimerra server answered with text that is not JSON'),
    );
  });

  it('asks for a path in place of a file dialog and checks its type and that it is there', async () => {
    // What the server says of each path.
    const kinds: Record<string, string> = {
      '/Users/dev/App.app': 'folder',
      '/Users/dev/App.zip': 'file',
      '/Users/dev/Gone.dmg': 'missing',
      '/Users/dev/Fake.app': 'file',
      '/Users/dev/Folder.pkg': 'folder',
    };
    const asked: string[] = [];
    const fetch = (async (_input: RequestInfo | URL, init?: RequestInit) => {
      const { path } = JSON.parse(String(init?.body)) as { path: string };
      asked.push(path);
      return new Response(JSON.stringify({ kind: kinds[path] }), { status: 200 });
    }) as typeof globalThis.fetch;
    const prompts: string[] = [];
    const filter = { name: 'Notarizable files', extensions: ['app', 'dmg', 'zip', 'pkg'] };
    for (const [typed, expected] of [
      ['  /Users/dev/App.app ', '/Users/dev/App.app'],
      ['/Users/dev/App.zip', '/Users/dev/App.zip'],
      [null, null],
      ['   ', null],
      ['/Users/dev/notes.txt', new BridgeError('Not one of the notarizable files (.app, .dmg, .zip, .pkg): /Users/dev/notes.txt')],
      ['/Users/dev/Gone.dmg', new BridgeError('No such file: /Users/dev/Gone.dmg')],
      ['/Users/dev/Fake.app', new BridgeError('Not a .app bundle: /Users/dev/Fake.app')],
      ['/Users/dev/Folder.pkg', new BridgeError('Not a .pkg file: /Users/dev/Folder.pkg')],
    ] as const) {
      const bridge = createHttpBridge(
        environment({
          fetch,
          askForPath: (message) => {
            prompts.push(message);
            return typed;
          },
        }),
      );
      const chosen = bridge.openFile({ filter });
      if (expected instanceof BridgeError) await expect(chosen).rejects.toEqual(expected);
      else await expect(chosen).resolves.toBe(expected);
    }
    expect(prompts[0]).toContain('Notarizable files: .app, .dmg, .zip, .pkg');
    // Only paths of an accepted type are looked up.
    expect(asked).toEqual(Object.keys(kinds));
  });

  it('sends a dropped file in pieces that follow on, then names where it arrived; a refusal discards it', async () => {
    const requests: { path: string; body: string }[] = [];
    const fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = String(input);
      const body = init?.body instanceof Blob ? await init.body.text() : String(init?.body);
      requests.push({ path, body });
      if (path === '/api/upload/start') {
        const { size } = JSON.parse(body) as { size: number };
        return size > 5
          ? new Response('The file is larger than allowed', { status: 413 })
          : new Response('{"upload":"u1"}', { status: 200 });
      }
      if (path === '/api/upload/finish') return new Response('{"path":"/tmp/up/u1/A.zip"}', { status: 200 });
      return new Response('null', { status: 200 });
    }) as typeof globalThis.fetch;
    const bridge = createHttpBridge(environment({ fetch }));
    const progress: number[] = [];
    const sent = await bridge.sendFile!(new File(['abcde'], 'A.zip'), (done) => progress.push(done));
    expect(sent.path).toBe('/tmp/up/u1/A.zip');
    expect(requests).toEqual([
      { path: '/api/upload/start', body: '{"name":"A.zip","size":5}' },
      { path: '/api/upload/piece?upload=u1&offset=0', body: 'abcde' },
      { path: '/api/upload/finish', body: '{"upload":"u1"}' },
    ]);
    expect(progress).toEqual([5]);
    await sent.discard();
    expect(requests.at(-1)).toEqual({ path: '/api/upload/discard', body: '{"upload":"u1"}' });

    await expect(bridge.sendFile!(new File(['abcdef'], 'B.zip'))).rejects.toEqual(
      new BridgeError('The file is larger than allowed'),
    );
  });

  it('posts reveal requests and passes their failure text on', async () => {
    const server = heldFetch();
    const bridge = createHttpBridge(environment({ fetch: server.fetch }));
    const reveal = track(bridge.reveal('/tmp/ü.zip'));
    await flush();
    expect(server.pending[0]!.path).toBe('/api/reveal');
    expect(server.pending[0]!.body).toEqual({ path: '/tmp/ü.zip' });
    server.pending[0]!.answer.resolve(new Response('Cannot reveal /tmp/ü.zip: no such file', { status: 422 }));
    await flush();
    expect(reveal.reason).toStrictEqual(new BridgeError('Cannot reveal /tmp/ü.zip: no such file'));
  });

  it('reports file drags on the window and stops when the last subscriber leaves', () => {
    const target = new EventTarget();
    const bridge = createHttpBridge(environment({ dragTarget: target }));
    const seen: FileDragEvent[] = [];
    const unsubscribe = bridge.onFileDrag((event) => seen.push(event));
    const dropped = new File(['PK'], 'My App.zip');
    const fileDrag = (type: string, uriList = '') => {
      const event = new Event(type, { cancelable: true }) as Event & { dataTransfer: unknown };
      event.dataTransfer = { types: ['Files'], getData: () => uriList, files: [dropped] };
      target.dispatchEvent(event);
      return event;
    };
    fileDrag('dragenter');
    fileDrag('dragenter'); // entering a child element is not a second enter
    fileDrag('dragleave');
    fileDrag('dragleave');
    const drop = fileDrag('drop', 'file:///home/dev/My%20App.app\r\n# comment\r\nhttps://example.com/x\r\n');
    expect(drop.defaultPrevented).toBe(true);
    expect(seen).toEqual([
      { type: 'enter', paths: [] },
      { type: 'leave' },
      // The files themselves come along, for a browser that names no paths.
      { type: 'drop', paths: ['/home/dev/My App.app'], files: [dropped] },
    ]);
    unsubscribe();
    fileDrag('drop', 'file:///x');
    expect(seen).toHaveLength(3);
  });

  it('takes only local file URIs from a drop', () => {
    const paths = droppedPaths({
      dataTransfer: {
        getData: () => 'file:///a/b%C3%BC.dmg\nfile://otherhost/c.zip\nfile://localhost/d.pkg\nnot a uri',
      } as unknown as DataTransfer,
    });
    expect(paths).toEqual(['/a/bü.dmg', '/d.pkg']);
  });

  it('opens one event stream with the token for all progress listeners and closes it after the last', () => {
    const opened: { path: string; headers: Record<string, string>; closed: boolean }[] = [];
    let source: EventStreamSource | undefined;
    const bridge = createHttpBridge(
      environment({
        openEventStream: (path, headers) => {
          const entry = { path, headers, closed: false };
          opened.push(entry);
          source = { onmessage: null, close: () => (entry.closed = true) };
          return source;
        },
      }),
    );
    const first: ProgressEvent[] = [];
    const second: ProgressEvent[] = [];
    const stopFirst = bridge.onProgress((event) => first.push(event));
    const stopSecond = bridge.onProgress((event) => second.push(event));
    expect(opened).toEqual([{ path: '/api/events', headers: { 'X-Tollimerra-Token': 'f00d' }, closed: false }]);

    const event = { kind: 'submission', file_path: '/w/A.zip', phase: 'uploading', bytes_done: 5, bytes_total: 10 };
    source?.onmessage?.(new MessageEvent('message', { data: JSON.stringify(event) }));
    source?.onmessage?.(new MessageEvent('message', { data: 'not json' }));
    expect(first).toEqual([event]);
    expect(second).toEqual([event]);

    stopFirst();
    expect(opened[0]!.closed).toBe(false);
    stopSecond();
    expect(opened[0]!.closed).toBe(true);
  });
});

describe('session token', () => {
  function page(href: string, stored: Record<string, string> = {}) {
    const storage = new Map(Object.entries(stored));
    const addresses: string[] = [];
    const scope = {
      location: { href } as Location,
      history: { state: null, replaceState: (_state: unknown, _title: string, url: string) => addresses.push(url) },
      sessionStorage: {
        getItem: (key: string) => storage.get(key) ?? null,
        setItem: (key: string, value: string) => void storage.set(key, value),
      },
    } as unknown as Pick<Window, 'location' | 'history' | 'sessionStorage'>;
    return { scope, storage, addresses };
  }

  it('takes the token out of the address and keeps it for later visits of this tab', () => {
    const opened = page('http://127.0.0.1:4000/history?token=abc&x=1#top');
    expect(takeSessionToken(opened.scope)).toBe('abc');
    expect(opened.addresses).toEqual(['/history?x=1#top']);
    const later = page('http://127.0.0.1:4000/settings', Object.fromEntries(opened.storage));
    expect(takeSessionToken(later.scope)).toBe('abc');
    expect(later.addresses).toEqual([]);
  });

  it('answers null when the page was opened without a token', () => {
    expect(takeSessionToken(page('http://127.0.0.1:4000/').scope)).toBeNull();
  });
});
