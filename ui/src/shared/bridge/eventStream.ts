// An open event stream as the bridge uses it.
export interface EventStreamSource {
  onmessage: ((event: MessageEvent<string>) => void) | null;
  close(): void;
}

// Reads the server's event stream with fetch rather than EventSource, which
// cannot send headers: the session token travels in its header, as on every
// other route, and never in an address that logs or the history keep.
export function fetchEventStream(
  fetchImpl: typeof fetch,
  path: string,
  headers: Record<string, string>,
): EventStreamSource {
  const controller = new AbortController();
  const source: EventStreamSource = {
    onmessage: null,
    close: () => controller.abort(),
  };
  void (async () => {
    let response: Response;
    try {
      response = await fetchImpl(path, { headers, credentials: 'omit', signal: controller.signal });
    } catch {
      return;
    }
    if (response.status !== 200 || !response.body) return;
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    const parser = new EventStreamParser((data) => source.onmessage?.(new MessageEvent('message', { data })));
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        parser.push(value);
      }
    } catch {
      // Closed by the page or by the server: progress simply stops.
    }
  })();
  return source;
}

// The text/event-stream framing: events end at a blank line; the data
// lines of one event are joined with line feeds; other fields are ignored.
export class EventStreamParser {
  private pending = '';
  private data: string[] = [];

  constructor(private readonly deliver: (data: string) => void) {}

  push(chunk: string): void {
    this.pending += chunk;
    let end: number;
    while ((end = this.pending.search(/\r\n|\r|\n/)) >= 0) {
      // A carriage return that ends the text so far may be the first half
      // of a CRLF pair: wait for the next piece before taking it as a break.
      if (end === this.pending.length - 1 && this.pending.endsWith('\r')) return;
      const line = this.pending.slice(0, end);
      const breakLength = this.pending.startsWith('\r\n', end) ? 2 : 1;
      this.pending = this.pending.slice(end + breakLength);
      this.line(line);
    }
  }

  private line(line: string): void {
    if (line === '') {
      if (this.data.length > 0) this.deliver(this.data.join('\n'));
      this.data = [];
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') this.data.push(value);
  }
}
