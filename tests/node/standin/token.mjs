// Checks the bearer token of a notary or API request the way the real service
// would, plus the exact shape this client promises: header members typ, alg,
// kid and claims iss, iat, exp, aud, in that order, living exactly 20 minutes.
// The signature and the time claims are verified by jose, not by code here.

import { createPublicKey } from 'node:crypto';
import { jwtVerify } from 'jose';

import { memberNames, sameNames } from './json-members.mjs';

export const AUDIENCE = 'appstoreconnect-v1';
export const LIFETIME_SECONDS = 1200;
const CLOCK_TOLERANCE_SECONDS = 60;
const BASE64URL = /^[A-Za-z0-9_-]+$/;

// Accepts an SPKI public key or a PKCS#8 private key in PEM form; only the
// public half is kept.
export function publicKeyFromPem(pem) {
  return createPublicKey({ key: pem, format: 'pem' });
}

function decodeSegment(segment, what) {
  if (!BASE64URL.test(segment)) throw new Error(`${what} is not base64url`);
  return memberNames(Buffer.from(segment, 'base64url').toString('utf8'));
}

// keys: Map of key id -> { issuerId, publicKey }.
// Answers { ok: true, keyId } or { ok: false, reason }.
export async function verifyBearer(authorization, keys, now = new Date()) {
  if (authorization === undefined) return { ok: false, reason: 'no Authorization header' };
  if (!authorization.startsWith('Bearer ')) return { ok: false, reason: 'Authorization is not "Bearer <token>"' };
  const token = authorization.slice('Bearer '.length);
  const parts = token.split('.');
  if (parts.length !== 3) return { ok: false, reason: 'token is not three dot-separated parts' };

  let header;
  let claims;
  try {
    header = decodeSegment(parts[0], 'header');
    claims = decodeSegment(parts[1], 'claims');
  } catch (error) {
    return { ok: false, reason: `token does not decode: ${error.message}` };
  }
  if (!sameNames(header.names, ['typ', 'alg', 'kid'])) {
    return { ok: false, reason: `header members are ${JSON.stringify(header.names)}, not typ, alg, kid` };
  }
  if (!sameNames(claims.names, ['iss', 'iat', 'exp', 'aud'])) {
    return { ok: false, reason: `claims are ${JSON.stringify(claims.names)}, not iss, iat, exp, aud` };
  }
  const { typ, alg, kid } = header.value;
  const { iss, iat, exp, aud } = claims.value;
  if (typ !== 'JWT' || alg !== 'ES256') return { ok: false, reason: `header typ ${typ}, alg ${alg}` };
  const key = typeof kid === 'string' ? keys.get(kid) : undefined;
  if (!key) return { ok: false, reason: `key id ${JSON.stringify(kid)} is not registered` };
  if (iss !== key.issuerId) return { ok: false, reason: `issuer ${JSON.stringify(iss)} does not own key ${kid}` };
  if (aud !== AUDIENCE) return { ok: false, reason: `audience ${JSON.stringify(aud)}` };
  if (!Number.isInteger(iat) || !Number.isInteger(exp)) return { ok: false, reason: 'iat or exp is not a whole number' };
  if (exp - iat !== LIFETIME_SECONDS) return { ok: false, reason: `exp - iat is ${exp - iat}, not ${LIFETIME_SECONDS}` };

  try {
    await jwtVerify(token, key.publicKey, {
      algorithms: ['ES256'],
      typ: 'JWT',
      issuer: key.issuerId,
      audience: AUDIENCE,
      currentDate: now,
      clockTolerance: CLOCK_TOLERANCE_SECONDS,
      // Also makes jose refuse an iat that lies in the future.
      maxTokenAge: LIFETIME_SECONDS,
    });
  } catch (error) {
    return { ok: false, reason: `jose: ${error.code ?? 'error'}: ${error.message}` };
  }
  return { ok: true, keyId: kid };
}

export function notAuthorizedBody(requestId) {
  return {
    errors: [
      {
        id: requestId,
        status: '401',
        code: 'NOT_AUTHORIZED',
        title: 'Authentication credentials are missing or invalid.',
        detail:
          'Provide a properly configured and signed bearer token, and make sure that it has not expired. ' +
          'Learn more about Generating Tokens for API Requests https://developer.apple.com/go/?id=api-generating-tokens',
      },
    ],
  };
}
