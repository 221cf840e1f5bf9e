// Signs the upload request shape with the aws4 package, an implementation of
// Signature Version 4 that shares no code with ours.
//
// As a program: reads a JSON array of signing inputs on standard input and
// writes a JSON array with aws4's canonical request, string to sign and
// Authorization value for each. Input members: access_key_id,
// secret_access_key, session_token, bucket, object_key, payload_hash,
// host_suffix, epoch_millis.
import aws4 from 'aws4';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export function signWithAws4(input) {
  // aws4 decodes each path piece before encoding it again (and reads "+" as
  // a blank while decoding), so the key goes in percent-encoded by
  // JavaScript's own encoder.
  const path = '/' + input.object_key.split('/').map(encodeURIComponent).join('/');
  const amzDate = new Date(input.epoch_millis).toISOString().replace(/[:-]|\.\d{3}/g, '');
  const signer = new aws4.RequestSigner(
    {
      host: input.bucket + input.host_suffix,
      path,
      method: 'PUT',
      service: 's3',
      region: 'us-west-2',
      headers: {
        'Content-Type': 'application/zip',
        'X-Amz-Content-Sha256': input.payload_hash,
        'X-Amz-Date': amzDate,
      },
    },
    {
      accessKeyId: input.access_key_id,
      secretAccessKey: input.secret_access_key,
      sessionToken: input.session_token,
    },
  );
  const signed = signer.sign();
  return {
    canonical_request: signer.canonicalString(),
    string_to_sign: signer.stringToSign(),
    authorization: signed.headers.Authorization,
    amz_date: amzDate,
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const inputs = JSON.parse(readFileSync(0, 'utf8'));
  process.stdout.write(JSON.stringify(inputs.map(signWithAws4)));
}
