import { describe, expect, it } from 'vitest';
import { EventStreamParser, fetchEventStream } from './eventStream';

describe('event stream framing', () => {
  it('delivers each event once whole, however the text is cut, and skips comments and other fields', () => {
    const delivered: string[] = [];
    const text = ': listening\n\ndata: {"a":1}\n\nid: 7\ndata: one\r\ndata: two\r\n\r\n: keep-alive\n\ndata:{"b":2}\r\rdata: tail';
    // Every cut of the text into two pieces gives the same events.
    for (let cut = 0; cut <= text.length; cut += 1) {
      delivered.length = 0;
      const fresh = new EventStreamParser((data) => delivered.push(data));
      fresh.push(text.slice(0, cut));
      fresh.push(text.slice(cut));
      expect(delivered).toEqual(['{"a":1}', 'one\ntwo', '{"b":2}']);
    }
  });
});

describe('fetchEventStream', () => {
  it('sends the given headers without cookies, passes on events as they arrive and stops when closed', async () => {
    const encoder = new TextEncoder();
    let push: ((text: string) => void) | undefined;
    let seen: { path: string; init?: RequestInit } | undefined;
    const fetchImpl = (async (input: RequestInfo | URL, init?: RequestInit) => {
      seen = { path: String(input), init };
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          push = (text) => controller.enqueue(encoder.encode(text));
        },
      });
      return new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } });
    }) as typeof fetch;

    const source = fetchEventStream(fetchImpl, '/api/events', { 'X-Tollimerra-Token': 'f00d' });
    const received: string[] = [];
    source.onmessage = (event) => received.push(event.data);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen?.path).toBe('/api/events');
    expect(seen?.init?.headers).toEqual({ 'X-Tollimerra-Token': 'f00d' });
    expect(seen?.init?.credentials).toBe('omit');

    push?.('data: {"kind":"submission"');
    push?.('}\n\n');
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(received).toEqual(['{"kind":"submission"}']);

    source.close();
    expect(seen?.init?.signal?.aborted).toBe(true);
  });

  it('delivers nothing when the server refuses the stream', async () => {
    const fetchImpl = (async () => new Response('Forbidden', { status: 403 })) as typeof fetch;
    const source = fetchEventStream(fetchImpl, '/api/events', {});
    const received: string[] = [];
    source.onmessage = (event) => received.push(event.data);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(received).toEqual([]);
  });
});
