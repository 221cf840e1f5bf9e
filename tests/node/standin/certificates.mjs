// Makes a throwaway certificate authority and a server certificate signed by
// it, so that the stand-in speaks real TLS and clients verify it the way they
// verify the real services: by trusting one extra CA file.
//
//   node certificates.mjs DIR     writes ca.pem, ca.key, server.pem, server.key
//
// The server certificate names localhost, every <bucket>.s3.localhost (one
// label under the wildcard, so bucket names must not contain dots) and
// 127.0.0.1. Existing files in DIR are reused.

import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const VALID_DAYS = '7';
const SERVER_EXTENSIONS = [
  'basicConstraints = critical, CA:FALSE',
  'keyUsage = critical, digitalSignature',
  'extendedKeyUsage = serverAuth',
  'subjectAltName = DNS:localhost, DNS:*.s3.localhost, IP:127.0.0.1',
  '',
].join('\n');

function openssl(args) {
  // Arguments go to the tool one by one, never through a shell.
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function newKey(path) {
  openssl(['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', path]);
  chmodSync(path, 0o600);
}

export function certificatePaths(dir) {
  return {
    caFile: join(dir, 'ca.pem'),
    caKeyFile: join(dir, 'ca.key'),
    certFile: join(dir, 'server.pem'),
    keyFile: join(dir, 'server.key'),
  };
}

export function ensureCertificates(dir) {
  const paths = certificatePaths(dir);
  if ([paths.caFile, paths.certFile, paths.keyFile].every((path) => existsSync(path))) return paths;

  mkdirSync(dir, { recursive: true, mode: 0o700 });
  newKey(paths.caKeyFile);
  openssl([
    'req', '-x509', '-new', '-key', paths.caKeyFile, '-out', paths.caFile, '-days', VALID_DAYS,
    '-subj', '/CN=Tollimerra stand-in test CA',
    '-addext', 'basicConstraints = critical, CA:TRUE',
    '-addext', 'keyUsage = critical, keyCertSign, cRLSign',
  ]);

  newKey(paths.keyFile);
  const requestFile = join(dir, 'server.csr');
  const extensionsFile = join(dir, 'server.ext');
  writeFileSync(extensionsFile, SERVER_EXTENSIONS);
  openssl(['req', '-new', '-key', paths.keyFile, '-out', requestFile, '-subj', '/CN=localhost']);
  openssl([
    'x509', '-req', '-in', requestFile, '-CA', paths.caFile, '-CAkey', paths.caKeyFile,
    '-CAcreateserial', '-out', paths.certFile, '-days', VALID_DAYS, '-extfile', extensionsFile,
  ]);
  for (const leftover of [requestFile, extensionsFile, join(dir, 'ca.srl')]) rmSync(leftover, { force: true });
  return paths;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const dir = process.argv[2];
  if (!dir) {
    process.stderr.write('usage: node certificates.mjs DIR\n');
    process.exit(2);
  }
  process.stdout.write(`${JSON.stringify(ensureCertificates(dir))}\n`);
}
