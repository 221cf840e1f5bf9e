// Starts the stand-in notary and storage service on loopback and prints one
// JSON line with its addresses once it listens:
//
//   node server.mjs --port 0 --cert-dir DIR [--http] [--exit-with-stdin]
//
// --cert-dir   where the throwaway CA and server certificate live (made there
//              when missing); not needed with --http
// --http       plain HTTP instead of TLS
// --exit-with-stdin
//              stop when standard input closes, so that the server goes away
//              with the test process that started it, even after a crash

import { parseArgs } from 'node:util';

import { startStandin } from './app.mjs';

function fail(message) {
  process.stderr.write(`standin: ${message}\n`);
  process.exit(2);
}

let options;
try {
  ({ values: options } = parseArgs({
    options: {
      port: { type: 'string', default: '0' },
      'cert-dir': { type: 'string' },
      http: { type: 'boolean', default: false },
      'exit-with-stdin': { type: 'boolean', default: false },
    },
  }));
} catch (error) {
  fail(error.message);
}
const port = Number(options.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`bad --port ${options.port}`);
if (!options.http && !options['cert-dir']) fail('--cert-dir is required unless --http is given');

const standin = await startStandin({ port, certDir: options['cert-dir'], plainHttp: options.http });

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await standin.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (options['exit-with-stdin']) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
}

process.stdout.write(`${JSON.stringify(standin.info)}\n`);
