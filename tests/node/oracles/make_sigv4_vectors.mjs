// Writes the expected stages of every test vector folder from its
// context.json, as aws4 computes them:
//   node tests/node/oracles/make_sigv4_vectors.mjs tests/vectors/sigv4
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { signWithAws4 } from './aws4_sign.mjs';

const root = process.argv[2];
for (const name of readdirSync(root, { withFileTypes: true })) {
  if (!name.isDirectory()) continue;
  const folder = join(root, name.name);
  const result = signWithAws4(JSON.parse(readFileSync(join(folder, 'context.json'), 'utf8')));
  writeFileSync(join(folder, 'canonical-request.txt'), result.canonical_request);
  writeFileSync(join(folder, 'string-to-sign.txt'), result.string_to_sign);
  writeFileSync(join(folder, 'authorization.txt'), result.authorization);
}
