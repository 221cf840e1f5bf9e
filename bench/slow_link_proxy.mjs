// A loopback TCP proxy that makes every connection behave like a long link:
// each direction of each connection is held to RATE bytes per second and
// every byte arrives DELAY milliseconds after it was sent. Whatever runs over
// it (TLS included) passes through unchanged.
//
//   node bench/slow_link_proxy.mjs --target-port N [--port 0] [--rate 25000000] [--delay-ms 30]
//
// Prints {"port": P} once it listens; stops when its standard input closes.

import net from 'node:net';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    'target-port': { type: 'string' },
    port: { type: 'string', default: '0' },
    rate: { type: 'string', default: '25000000' },
    'delay-ms': { type: 'string', default: '30' },
  },
});
const targetPort = Number(values['target-port']);
const rate = Number(values.rate);
const delayMs = Number(values['delay-ms']);
if (!Number.isInteger(targetPort) || !(rate > 0) || !(delayMs >= 0)) {
  process.stderr.write('slow_link_proxy: --target-port N is required; --rate and --delay-ms must be positive\n');
  process.exit(2);
}

// Bytes in flight on one direction before the sender is paused, as TCP's
// window would hold it back: a little more than the link carries in one
// round trip.
const WINDOW_BYTES = Math.max(256 * 1024, Math.ceil(rate * (2 * delayMs) / 1000) * 2);

// One direction: chunks leave `from` at `rate`, reach `to` `delayMs` later.
// They wait in one queue drained in order by one timer: a timer per chunk
// could fire out of order (timers keep whole milliseconds of their own start
// time), and a reordered byte stream breaks TLS.
function throttle(from, to) {
  const queue = [];
  let lineFreeAt = 0;
  let inFlight = 0;
  let ended = false;
  let timer = null;

  const drain = () => {
    timer = null;
    const now = performance.now();
    while (queue.length > 0 && queue[0].dueAt <= now) {
      const { chunk } = queue.shift();
      inFlight -= chunk.length;
      if (!to.destroyed) to.write(chunk);
    }
    if (inFlight <= WINDOW_BYTES / 2 && from.isPaused()) from.resume();
    if (queue.length > 0) timer = setTimeout(drain, Math.max(0, queue[0].dueAt - now));
    else if (ended) to.end();
  };

  from.on('data', (chunk) => {
    const now = performance.now();
    const sendStart = Math.max(now, lineFreeAt);
    lineFreeAt = sendStart + (chunk.length / rate) * 1000;
    queue.push({ chunk, dueAt: lineFreeAt + delayMs });
    inFlight += chunk.length;
    if (inFlight > WINDOW_BYTES) from.pause();
    if (timer === null) timer = setTimeout(drain, Math.max(0, queue[0].dueAt - now));
  });
  from.on('end', () => {
    ended = true;
    if (queue.length === 0 && timer === null) to.end();
  });
}

const server = net.createServer((client) => {
  const upstream = net.connect(targetPort, '127.0.0.1');
  for (const socket of [client, upstream]) socket.setNoDelay(true);
  throttle(client, upstream);
  throttle(upstream, client);
  const closeBoth = () => {
    client.destroy();
    upstream.destroy();
  };
  client.on('error', closeBoth);
  upstream.on('error', closeBoth);
});

server.listen(Number(values.port), '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
