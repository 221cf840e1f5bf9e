// Verifies ES256 tokens with the jose package, which shares no code with
// ours. Reads {"public_key_pem": "...", "tokens": ["...", ...]} on standard
// input and writes a JSON array with, for each token, whether it verified
// (signature, audience, lifetime at its own issue time) and the keys and
// values of its header and claims as jose decoded them.
import { importSPKI, jwtVerify, decodeJwt } from 'jose';
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(0, 'utf8'));
const key = await importSPKI(input.public_key_pem, 'ES256');
const results = [];
for (const token of input.tokens) {
  try {
    const issuedAt = decodeJwt(token).iat;
    const { payload, protectedHeader } = await jwtVerify(token, key, {
      algorithms: ['ES256'],
      audience: 'appstoreconnect-v1',
      currentDate: new Date(issuedAt * 1000),
    });
    results.push({
      valid: true,
      header_keys: Object.keys(protectedHeader),
      claim_keys: Object.keys(payload),
      header: protectedHeader,
      claims: payload,
    });
  } catch (error) {
    results.push({ valid: false, error: `${error.code ?? ''} ${error.message}` });
  }
}
process.stdout.write(JSON.stringify(results));
